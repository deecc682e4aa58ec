#pragma once

#include "platform/CommandProxyBase.h"

namespace kestro {

// The SOCKS proxy of the "wi-fi" network service, through networksetup.
// Other services keep their settings.
class MacSystemProxy final : public CommandProxyBase
{
public:
    using CommandProxyBase::CommandProxyBase;

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override;

    // networksetup -getsocksfirewallproxy output: "Enabled: Yes" -> true.
    static std::optional<bool> parseEnabled(const QByteArray& output);
    // The same output's "Server:" and "Port:" lines while it is enabled.
    static std::optional<ProxyEndpoint> parseServer(const QByteArray& output);
};

} // namespace kestro
