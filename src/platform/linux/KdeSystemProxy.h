#pragma once

#include "platform/CommandProxyBase.h"

#include <functional>

namespace kestro {

// KDE Plasma's proxy settings: the "Proxy Settings" group of kioslaverc,
// written with kwriteconfigN and read with kreadconfigN, after which KDE's
// running programs are told to read them again.
class KdeSystemProxy final : public CommandProxyBase
{
public:
    // `version` picks the tools (5 or 6); `tellPrograms` runs after every
    // write (the session-bus signal in the client, a counter in tests).
    KdeSystemProxy(CommandRunner& runner, int version, std::function<void()> tellPrograms);

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override;

    // KDE's form of a proxy address, the scheme, the host, a space and the
    // port ("http://127.0.0.1 10809"); the "host:port" form KDE also reads is
    // taken too. nullopt for anything else, or for an empty value.
    static std::optional<ProxyEndpoint> parseAddress(const QString& value);
    static QString formatAddress(const QString& scheme, const ProxyEndpoint& endpoint);

private:
    QCoro::Task<std::optional<QString>> read(QString key);
    QStringList write(const QString& key, const QString& value) const;

    QString m_writer;
    QString m_reader;
    std::function<void()> m_tellPrograms;
};

} // namespace kestro
