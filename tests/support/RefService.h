#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

#include <memory>

namespace kestro::test {

// The reference service (refservice/) as a child process on a loopback
// address, with its unsigned /dev/ routes for setting up and inspecting.
class RefService
{
public:
    // Starts it on host:port and waits for it to listen; check isRunning().
    RefService(const QString& host, quint16 port, const QStringList& extraArguments = {});
    ~RefService();

    bool isRunning() const;
    QString baseUrl() const;
    QString errorText() const { return m_error; }

    // Sends a request to the service itself, outside the client; waits for it.
    QJsonDocument dev(const QByteArray& method, const QString& path,
                      const QByteArray& jsonBody = {}) const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_error;
};

} // namespace kestro::test
