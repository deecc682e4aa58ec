#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestro {

class SystemFacts;

// Host and port of a proxy address, for the systems that store them apart.
struct ProxyEndpoint
{
    QString host;
    QString port;

    static std::optional<ProxyEndpoint> parse(const QString& address);
    // 127.0.0.1 at the core's SOCKS or HTTP port: a proxy this client set.
    bool isCoreAddress() const;

    friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

// The operating system's proxy switch. Every operation runs system commands
// and answers false (with a debug-log line) when they fail; nothing throws.
class SystemProxy
{
public:
    virtual ~SystemProxy() = default;

    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<bool> setEnabled(bool on) = 0;
    // Points the system at "http://HOST:PORT" (the scheme is optional).
    virtual QCoro::Task<bool> setServer(QString address) = 0;
    // Where the system's proxy points while it is on; nullopt when it is off,
    // points at no single host and port, or cannot be read.
    virtual QCoro::Task<std::optional<ProxyEndpoint>> activeServer() = 0;

    // Switches the proxy off only when it points at the core's own ports, so
    // a proxy the user set themselves survives; answers whether it did. A
    // proxy made of several settings (Linux: one per desktop) decides for each.
    virtual QCoro::Task<bool> switchOffIfPointingAtCore();

    // Whether the user's applications follow this proxy. A desktop without a
    // system proxy we know of (hasKnownSystemProxy) answers false: the core
    // runs, but nothing sends traffic to it until the user points their
    // applications at it. macOS and Windows always have one.
    virtual QCoro::Task<bool> isSystemWide();

    // The implementation for the system, session and commands of `facts`.
    static std::unique_ptr<SystemProxy> create(const SystemFacts& facts);

    // The implementation for the running system. Made on first use, so a
    // connection started while start-up is still running finds it ready.
    static SystemProxy& current();
    // Tests only: replace the process-wide instance (nullptr restores the default).
    static void overrideForTesting(SystemProxy* proxy);
};

} // namespace kestro
