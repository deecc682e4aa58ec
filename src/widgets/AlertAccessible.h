#pragma once

#include <QAccessibleWidget>

class QWidget;

namespace kestro {

// What assistive technology sees of a widget of ours that alerts the user:
// the alert role, with the widget's own accessible name and description.
// Qt gives that role to QMessageBox alone, so our alerts are marked here.
class AlertAccessible : public QAccessibleWidget
{
public:
    explicit AlertAccessible(QWidget* widget);

    // Gives `widget` the alert role. Call it before anything asks for the
    // widget's accessible interface: Qt keeps the first one it made.
    static void mark(QWidget* widget);
    // Tells assistive technology the alert is up, so a screen reader reads
    // its name and description now rather than when it is next visited.
    static void announce(QWidget* widget);
};

} // namespace kestro
