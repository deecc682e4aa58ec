#pragma once

#include "platform/SystemProxy.h"

#include <QStringList>

namespace kestro::test {

// A system proxy that remembers its state and every call; installs itself as
// the process-wide one for its lifetime.
class FakeSystemProxy final : public SystemProxy
{
public:
    FakeSystemProxy() { SystemProxy::overrideForTesting(this); }
    ~FakeSystemProxy() override { SystemProxy::overrideForTesting(nullptr); }

    QCoro::Task<bool> isEnabled() override
    {
        calls << QStringLiteral("isEnabled");
        co_return enabled;
    }
    QCoro::Task<bool> setEnabled(bool on) override
    {
        calls << (on ? QStringLiteral("on") : QStringLiteral("off"));
        if (!commandsSucceed)
            co_return false;
        enabled = on;
        co_return true;
    }
    QCoro::Task<bool> setServer(QString address) override
    {
        calls << QStringLiteral("server ") + address;
        server = address;
        co_return commandsSucceed;
    }

    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override
    {
        calls << QStringLiteral("activeServer");
        if (!enabled)
            co_return std::nullopt;
        co_return ProxyEndpoint::parse(server);
    }

    // Not recorded in `calls`: a question, not a switch.
    QCoro::Task<bool> isSystemWide() override { co_return systemWide; }

    bool enabled = false;
    bool commandsSucceed = true;
    // False: a desktop whose applications follow no system proxy.
    bool systemWide = true;
    QString server;
    QStringList calls;
};

} // namespace kestro::test
