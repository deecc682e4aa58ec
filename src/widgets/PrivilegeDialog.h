#pragma once

#include "connection/core/PrivilegePrompt.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestro {

// The alert shown over the main window when the macOS tunnel core still lacks
// its privileges: "Continue" (styled destructive, it asks for an
// administrator's password again) or "Exit" (the default). It can only be
// left through one of the two: neither Escape nor the window's close button
// dismisses it.
class PrivilegeDialog final : public QObject, public PrivilegePrompt
{
    Q_OBJECT
public:
    // window: the parent to centre over. Null, or gone by the time the alert
    // opens: the application's active window, if any.
    explicit PrivilegeDialog(QWidget* window = nullptr);

    QCoro::Task<bool> askRetry() override;

    // The open alert, for tests; null when none is shown.
    QMessageBox* openBox() const { return m_box; }

signals:
    void answered(bool retry);

private:
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_box;
};

} // namespace kestro
