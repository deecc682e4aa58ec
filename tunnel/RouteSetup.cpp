#include "RouteSetup.h"

#include "CommandRunner.h"
#include "Log.h"
#include "TunnelAddresses.h"

#include <unistd.h>

namespace kvt {

namespace {

constexpr const char* kResolvectl = "/usr/bin/resolvectl";
constexpr const char* kResolvedRuntime = "/run/systemd/resolve";

std::string table()
{
    return std::to_string(TunnelAddresses::kRouteTable);
}

} // namespace

RouteSetup::RouteSetup(std::string ipProgram)
    : m_ip(std::move(ipProgram))
{
}

std::string RouteSetup::findIp()
{
    for (const char* candidate : { "/usr/sbin/ip", "/sbin/ip" }) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return {};
}

int RouteSetup::batch(int family, const std::string& commands, bool quiet) const
{
    // -force: go on past a failing line (a leftover that is not there).
    std::vector<std::string> argv { m_ip, family == 6 ? "-6" : "-4" };
    if (quiet)
        argv.push_back("-force");
    argv.insert(argv.end(), { "-batch", "-" });
    return CommandRunner::run(argv, commands, quiet);
}

bool RouteSetup::configureAdapter(int mtu)
{
    const std::string adapter = TunnelAddresses::kAdapter;
    const std::string link = "link set dev " + adapter + " mtu " + std::to_string(mtu) + " up\n";
    const std::string address4
        = "address add " + std::string(TunnelAddresses::kLocal4) + "/30 dev " + adapter + "\n";
    if (batch(4, link + address4, false) != 0) {
        Log::line("cannot configure the adapter");
        return false;
    }
    const std::string address6 = "address add " + std::string(TunnelAddresses::kLocal6)
        + "/126 dev " + adapter + " nodad\n";
    if (batch(6, address6, false) != 0)
        Log::line("the adapter has no IPv6 address; IPv6 is not carried");
    return true;
}

std::string RouteSetup::removeBatch()
{
    // Only what carries our protocol: a rule or route someone else put in
    // the band or the table stays. A band holds one rule of ours per
    // priority and family; a second pass takes a leftover that a crash
    // between runs may have doubled.
    const std::string protocol = std::to_string(TunnelAddresses::kRouteProtocol);
    std::string commands;
    for (int pass = 0; pass < 2; ++pass) {
        for (int priority = TunnelAddresses::kFirstRulePriority;
             priority <= TunnelAddresses::kLastRulePriority; ++priority)
            commands
                += "rule del priority " + std::to_string(priority) + " protocol " + protocol + "\n";
    }
    commands += "route flush table " + table() + " proto " + protocol + "\n";
    return commands;
}

void RouteSetup::removeLeftovers()
{
    batch(4, removeBatch(), true);
    batch(6, removeBatch(), true);
}

std::string RouteSetup::installBatch(int family, uid_t coreUid)
{
    const std::string protocol = " protocol " + std::to_string(TunnelAddresses::kRouteProtocol);
    const std::string lookup = " lookup " + table() + protocol + "\n";
    const std::string uid = " uidrange " + std::to_string(coreUid) + "-" + std::to_string(coreUid);
    // The core's connections to the adapter's own subnet would come back
    // into the adapter and be relayed to the core again: refused for its
    // user before its exemption sends it to `main`, which holds that subnet.
    const std::string adapterSubnet = family == 6 ? "fdfe:dcba:9876::/126" : "198.18.0.0/30";
    return "route replace default dev " + std::string(TunnelAddresses::kAdapter) + " table "
        + table() + " proto " + std::to_string(TunnelAddresses::kRouteProtocol) + "\n"
        + "rule add priority 27500" + uid + " to " + adapterSubnet + " prohibit" + protocol + "\n"
        + "rule add priority 27501" + uid + " lookup main" + protocol + "\n"
        + "rule add priority 27502 ipproto udp dport 53" + lookup
        + "rule add priority 27503 ipproto tcp dport 53" + lookup
        + "rule add priority 27504 lookup main suppress_prefixlength 0" + protocol + "\n"
        + "rule add priority 27505" + lookup;
}

bool RouteSetup::install(uid_t coreUid)
{
    if (batch(4, installBatch(4, coreUid), false) != 0) {
        Log::line("cannot install the IPv4 routes and rules");
        return false;
    }
    // The guard refuses whatever IPv6 the adapter does not take.
    if (batch(6, installBatch(6, coreUid), false) != 0)
        Log::line("cannot install the IPv6 routes and rules; IPv6 is blocked, not carried");
    return true;
}

void RouteSetup::remove()
{
    removeLeftovers();
}

bool RouteSetup::configureResolver()
{
    if (access(kResolvedRuntime, F_OK) != 0)
        return true;
    const std::string adapter = TunnelAddresses::kAdapter;
    m_resolverConfigured = true;
    const bool ok
        = CommandRunner::run({ kResolvectl, "dns", adapter, TunnelAddresses::kPeer4 }) == 0
        && CommandRunner::run({ kResolvectl, "domain", adapter, "~." }) == 0
        && CommandRunner::run({ kResolvectl, "default-route", adapter, "yes" }) == 0;
    if (!ok)
        Log::line("systemd-resolved did not take the adapter's DNS; port 53 is captured anyway");
    return ok;
}

void RouteSetup::revertResolver()
{
    if (!m_resolverConfigured)
        return;
    m_resolverConfigured = false;
    CommandRunner::run({ kResolvectl, "revert", TunnelAddresses::kAdapter }, {}, true);
}

} // namespace kvt
