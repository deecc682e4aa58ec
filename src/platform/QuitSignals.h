#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kestro {

// Turns the signals that ask a process to end (SIGTERM, SIGINT, SIGHUP) into
// an orderly quit of the event loop, so that the teardown run at the end of
// the application (the core stopped, the proxy switched off) runs for them
// too. A signal handler may do almost nothing itself: it writes one byte to a
// socket, and the event loop reads it. Windows has none of these signals; the
// object exists there and does nothing.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // Installs the handlers; false when the system refused (nothing changes).
    bool install();

signals:
    // The event loop has seen one of the signals; carries its number.
    void quitRequested(int signal);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};

} // namespace kestro
