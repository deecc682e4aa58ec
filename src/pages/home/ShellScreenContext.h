#pragma once

#include "core/ScreenContext.h"

#include <QPointer>

class QWidget;

namespace kestro {

// The screen context of whichever window a widget sits in at the time of
// each call. A page can be built before it is placed in the main window, so
// the window is looked up late; outside any window the feedback is dropped.
class ShellScreenContext : public ScreenContext
{
    Q_OBJECT
public:
    explicit ShellScreenContext(QWidget* widget);

    void showMessage(const QString& text) override;
    void showBusy() override;
    void hideBusy() override;

private:
    ScreenContext* target() const;

    QPointer<QWidget> m_widget;
};

} // namespace kestro
