#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kvt {

// The adapter's addresses, the tunnel's routing table and its rules in our
// priority band, and systemd-resolved's view of the adapter; all through
// `ip` and `resolvectl` at fixed paths.
class RouteSetup
{
public:
    explicit RouteSetup(std::string ipProgram);
    // /usr/sbin/ip, else /sbin/ip; empty when neither is there.
    static std::string findIp();

    // Addresses, MTU, link up. IPv6 may be off on the machine: only the
    // IPv4 part has to succeed.
    bool configureAdapter(int mtu);
    // Whatever a run that was killed left in our band and table: ours
    // only, known by their protocol.
    void removeLeftovers();
    // The table's routes and the rules; false when an IPv4 part failed
    // (IPv6 the adapter cannot carry is left to the guard).
    bool install(uid_t coreUid);
    // Rules and table gone; the adapter's own routes go with it.
    void remove();

    bool configureResolver();
    void revertResolver();

    // The `ip -batch` text installing the table and rules for a family (4
    // or 6), and the one removing them (either family reads it).
    static std::string installBatch(int family, uid_t coreUid);
    static std::string removeBatch();

private:
    int batch(int family, const std::string& commands, bool quiet) const;

    std::string m_ip;
    bool m_resolverConfigured = false;
};

} // namespace kvt
