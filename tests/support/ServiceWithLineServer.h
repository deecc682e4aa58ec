#pragma once

#include "support/RefService.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace kestro::test {

// The far side of a real connection: the reference service on host:port,
// whose lines lead to a v2ray line server on a free loopback port.
class ServiceWithLineServer
{
public:
    // Why this machine cannot run it (no v2ray on PATH, no session bus for
    // gsettings), or empty when it can.
    static QString missingPrerequisite();

    ServiceWithLineServer(const QString& host, quint16 port);
    ~ServiceWithLineServer();

    // Empty when both run, else what went wrong.
    QString errorText() const { return m_error; }
    RefService& service() { return *m_service; }

private:
    std::unique_ptr<RefService> m_service;
    std::unique_ptr<QProcess> m_lineServer;
    QString m_error;
};

} // namespace kestro::test
