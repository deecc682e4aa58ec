#pragma once

#include "connection/proxy/CommandProxyBase.h"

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

    // reg query output: the ProxyEnable line ending in "1" -> true.
    static std::optional<bool> parseEnabled(const QByteArray& output);
};

} // namespace kestro
