#pragma once

#include <QObject>
#include <QString>

namespace kestro {

// What a service call needs of the window that made it: a place to show a
// message bar and the busy indicator. A QObject so that callers can
// hold it in a QPointer and skip feedback once the window is gone.
class ScreenContext : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void showMessage(const QString& text) = 0;
    // Called on the first hold and after the last release; everything else
    // holds the indicator through a BusyScope.
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;

private:
    friend class BusyScope;
    void holdBusy()
    {
        if (m_busyHolds++ == 0)
            showBusy();
    }
    void releaseBusy()
    {
        if (m_busyHolds > 0 && --m_busyHolds == 0)
            hideBusy();
    }

    int m_busyHolds = 0;
};

} // namespace kestro
