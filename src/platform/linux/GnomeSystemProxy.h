#pragma once

#include "platform/CommandProxyBase.h"

namespace kestro {

// GNOME's proxy settings through gsettings (dconf).
class GnomeSystemProxy final : public CommandProxyBase
{
public:
    using CommandProxyBase::CommandProxyBase;

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override;

    // "'manual'\n" -> true, "'none'" -> false; nothing readable -> nullopt.
    static std::optional<bool> parseMode(const QByteArray& output);
    // One value printed by "gsettings get": "'127.0.0.1'\n" -> "127.0.0.1",
    // "uint32 10809" or "10809" -> "10809".
    static QString parseValue(const QByteArray& output);
};

} // namespace kestro
