#pragma once

#include "connection/proxy/CommandProxyBase.h"

namespace kestro {

// GNOME's proxy settings through gsettings (dconf).
class LinuxSystemProxy final : public CommandProxyBase
{
public:
    using CommandProxyBase::CommandProxyBase;

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;

    // "'manual'\n" -> true, "'none'" -> false; nothing readable -> nullopt.
    static std::optional<bool> parseMode(const QByteArray& output);
};

} // namespace kestro
