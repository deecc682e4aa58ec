#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace kestro {

// What assistive technology sees of a widget of ours that is pressed without
// being a Qt button (a painted sidebar entry) or whose press Qt would run in
// a nested event loop (a menu button: the caller's request would wait for the
// menu to close). The given actions run the widget's own press, after the
// request has been answered.
class PressAccessible : public QAccessibleWidget
{
public:
    struct Press
    {
        QAccessible::Role role = QAccessible::Button;
        // Action names such as QAccessibleActionInterface::pressAction().
        QStringList actions;
        std::function<void()> run;
        // For an entry of a set (a page tab): whether it is the chosen one.
        std::function<bool()> selected;
        // The menu a menu button opens. Qt leaves pop-ups out of the
        // application's tree; while open, it is this button's last child.
        QPointer<QWidget> popup;
    };

    PressAccessible(QWidget* widget, QObject* pressHolder);

    // Gives `widget` the role and the actions. Call it before anything asks
    // for the widget's accessible interface: Qt keeps the first one it made.
    static void mark(QWidget* widget, Press press);

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    const Press* press() const;
    QWidget* openPopup() const;

    QPointer<QObject> m_holder;
};

} // namespace kestro
