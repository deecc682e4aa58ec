#pragma once

#include "platform/CommandProxyBase.h"

namespace kestro {

// The per-user Internet Settings in the registry, through reg.exe.
class WindowsSystemProxy final : public CommandProxyBase
{
public:
    static inline const QString kKey
        = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

    using CommandProxyBase::CommandProxyBase;

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override;

    // reg query output: the ProxyEnable line ending in "1" -> true.
    static std::optional<bool> parseEnabled(const QByteArray& output);
    // "reg query" of the whole key: ProxyServer while ProxyEnable is 1. A
    // per-protocol list ("http=...;https=...") is not one server: nullopt.
    static std::optional<ProxyEndpoint> parseServer(const QByteArray& output);
};

} // namespace kestro
