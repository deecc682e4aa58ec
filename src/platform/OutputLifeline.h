#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

class QProcess;
class QSocketNotifier;

namespace kestro {

// The standard output of a child the client may not signal (a program that
// runs as root after a permission prompt), held by the client as a pipe of
// its own: the child reads its end of life from it. Closing the pipe is how
// the client stops such a child, and a client that is killed closes it too.
// QProcess cannot serve: closing its read channel only discards the data,
// the pipe stays open.
//
// Linux only (the one system whose tunnel program speaks so); elsewhere
// attach() does nothing and the child keeps QProcess's own output channel.
class OutputLifeline : public QObject
{
    Q_OBJECT
public:
    explicit OutputLifeline(QObject* parent = nullptr);
    ~OutputLifeline() override;

    // Makes the pipe and has the process start with its write end as
    // standard output. Call before the process starts; false when no pipe
    // could be made (the process then keeps its own output channel).
    bool attach(QProcess& process);
    // Drops the client's copy of the write end once the child holds its
    // own: from then on only the child keeps the pipe writable, so its end
    // reads as end of file here.
    void childStarted();
    // Closes the read end: the child sees its reader gone.
    void close();
    // Reads what the child wrote and is still waiting in the pipe (its last
    // words before it ended may not have been read yet).
    void drain() { readAvailable(); }
    bool isOpen() const { return m_readFd >= 0; }

    // The whole lines read so far, without their line feeds.
    const QStringList& lines() const { return m_lines; }

signals:
    void lineRead(const QString& line);
    // The child's end closed (it ended, or closed its output).
    void ended();

private:
    void readAvailable();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_partial;
    QStringList m_lines;
};

} // namespace kestro
