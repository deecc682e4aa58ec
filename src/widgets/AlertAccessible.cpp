/*
 * Gives marked widgets the alert role through an accessibility factory. mark() only sets a
 * property on the widget; when Qt later needs its interface, the factory answers for widgets
 * carrying that property.
 */
#include "widgets/AlertAccessible.h"

#include <QAccessible>
#include <QVariant>
#include <QWidget>

namespace kestro {

namespace {

constexpr char kAlertProperty[] = "kestroAccessibleAlert";

QAccessibleInterface* alertFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kAlertProperty).toBool())
        return new AlertAccessible(widget);
    // Null lets Qt ask the other factories.
    return nullptr;
}

} // namespace

AlertAccessible::AlertAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::AlertMessage)
{
}

void AlertAccessible::mark(QWidget* widget)
{
    // A static, so the factory is installed once however many widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kAlertProperty, true);
}

void AlertAccessible::announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace kestro
