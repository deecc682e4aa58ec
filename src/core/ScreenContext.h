#pragma once

#include <QObject>
#include <QString>

namespace kestro {

// What a service call needs of the window that made it: a place to show a
// message bar and the busy indicator to hide. A QObject so that callers can
// hold it in a QPointer and skip feedback once the window is gone.
class ScreenContext : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void showMessage(const QString& text) = 0;
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;
};

} // namespace kestro
