/*
 * Lets assistive technology press widgets through actions given to mark(). That call hangs the
 * press on the widget as a child object, which the factory looks for and hands to a new
 * PressAccessible. The methods then reach it through press(), which gives null once the holder is
 * gone; actions, selection and pop-up child then fall back to what QAccessibleWidget reports.
 */
#include "widgets/PressAccessible.h"

#include <QMetaObject>
#include <QWidget>

namespace kestro {

namespace {

constexpr char kHolderName[] = "kestroAccessiblePress";

// Keeps the press with the widget, so it dies with it.
class PressHolder : public QObject
{
public:
    PressHolder(PressAccessible::Press press, QWidget* widget)
        : QObject(widget)
        , press(std::move(press))
    {
        setObjectName(QLatin1String(kHolderName));
    }

    PressAccessible::Press press;
};

QObject* holderOf(QObject* object)
{
    // Direct children only, so a marked widget deeper inside is not taken for this one.
    return object->findChild<QObject*>(QLatin1String(kHolderName), Qt::FindDirectChildrenOnly);
}

QAccessibleInterface* pressFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    QObject* holder = holderOf(widget);
    return holder ? new PressAccessible(widget, holder) : nullptr;
}

} // namespace

// The cast is unchecked, so pressHolder must be a PressHolder. The role is read once, here; the
// rest is looked up at each request.
PressAccessible::PressAccessible(QWidget* widget, QObject* pressHolder)
    : QAccessibleWidget(widget, static_cast<PressHolder*>(pressHolder)->press.role)
    , m_holder(pressHolder)
{
}

void PressAccessible::mark(QWidget* widget, Press press)
{
    static const bool installed = [] {
        QAccessible::installFactory(pressFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The old holder goes first, so a widget marked again has just one for holderOf() to find.
    delete holderOf(widget);
    new PressHolder(std::move(press), widget);
}

const PressAccessible::Press* PressAccessible::press() const
{
    return m_holder ? &static_cast<PressHolder*>(m_holder.data())->press : nullptr;
}

QStringList PressAccessible::actionNames() const
{
    // The press's own actions come first, then those of the base class that are not already named.
    QStringList names = press() ? press()->actions : QStringList {};
    for (const QString& name : QAccessibleWidget::actionNames()) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

void PressAccessible::doAction(const QString& actionName)
{
    const Press* pressed = press();
    // Names the press does not list go to the base class.
    if (!pressed || !pressed->actions.contains(actionName)) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // A disabled widget ignores the request, as does a press without a function to run.
    if (!widget()->isEnabled() || !pressed->run)
        return;
    // Queued: a press may open a menu or change the page, and the request
    // that asked for it is answered first.
    QMetaObject::invokeMethod(widget(), pressed->run, Qt::QueuedConnection);
}

QAccessible::State PressAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.hasPopup = role() == QAccessible::ButtonMenu;
    if (const Press* pressed = press(); pressed && pressed->selected) {
        state.selectable = true;
        // Asked anew at each query, so the answer follows the current choice.
        state.selected = pressed->selected();
    }
    return state;
}

} // namespace kestro

namespace kestro {

QWidget* PressAccessible::openPopup() const
{
    const Press* pressed = press();
    return pressed && pressed->popup && pressed->popup->isVisible() ? pressed->popup.data()
                                                                    : nullptr;
}

int PressAccessible::childCount() const
{
    // An open pop-up counts as one extra child after the widget's own: with two own children it
    // has index 2 and the count is 3. child() and indexOfChild() must keep to the same numbering.
    return QAccessibleWidget::childCount() + (openPopup() ? 1 : 0);
}

QAccessibleInterface* PressAccessible::child(int index) const
{
    const int own = QAccessibleWidget::childCount();
    if (index == own && openPopup())
        return QAccessible::queryAccessibleInterface(openPopup());
    return QAccessibleWidget::child(index);
}

int PressAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Compared by object, since the pop-up is not among the children the base class knows.
    if (child && openPopup() && child->object() == openPopup())
        return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
}

} // namespace kestro
