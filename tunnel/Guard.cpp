/*
 * Blocks the machine's outgoing and forwarded traffic with an nftables table, apart from a list of
 * exceptions, and keeps a marker file beside it. raise() writes the marker and then hands nft the
 * text of raiseScript(); release() undoes both in the opposite order. The scripts are plain
 * strings built from the caller's Settings. markerText() and namesIn() are two halves of one line
 * format, through which remembered() finds a host's addresses again.
 */
#include "Guard.h"

#include "CommandRunner.h"
#include "Log.h"
#include "TunnelAddresses.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt {

namespace {

std::string table()
{
    return std::string("inet ") + Guard::kTable;
}

std::string addressText(const IpEndpoint& address)
{
    // Zeroed so that a failed conversion would give an empty string. The result has no port or
    // brackets, as IpEndpoint::parse() expects.
    char text[INET6_ADDRSTRLEN] {};
    inet_ntop(address.family == IpEndpoint::Family::V4 ? AF_INET : AF_INET6, address.address.data(),
              text, sizeof text);
    return text;
}

std::string daddr(const IpEndpoint& address)
{
    return (address.family == IpEndpoint::Family::V4 ? "ip daddr " : "ip6 daddr ")
        + addressText(address);
}

// What may leave by either hook: the adapter, then the local network. Port
// 53 is refused before the local network is allowed, so neither a resolver
// on the LAN nor a socket bound to the outer link can be asked a name
// beside the tunnel.
std::string commonRules(const std::vector<Guard::Subnet>& localNetworks)
{
    std::string rules;
    rules += "    oifname \"" + std::string(TunnelAddresses::kAdapter) + "\" accept\n";
    // The first accept or reject that matches ends the chain, so the order matters: a DNS query
    // leaving by the adapter was accepted one line above and does not reach this refusal.
    rules += "    meta l4proto { tcp, udp } th dport 53 reject\n";
    // DHCP and DHCPv6 find their server before the machine has a network.
    rules += "    udp sport 68 udp dport 67 accept\n";
    rules += "    udp sport 546 udp dport 547 accept\n";
    rules += "    icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert, "
             "mld-listener-report, mld-listener-done, mld2-listener-report } accept\n";
    rules += "    ip6 daddr { fe80::/10, ff02::/16 } accept\n";
    rules += "    ip daddr { 224.0.0.0/24, 255.255.255.255 } accept\n";
    for (const Guard::Subnet& subnet : localNetworks)
        rules += "    " + daddr(subnet.network) + "/" + std::to_string(subnet.prefix) + " accept\n";
    // Refused rather than dropped: programs fail at once instead of
    // waiting out their timeouts.
    rules += "    meta l4proto tcp reject with tcp reset\n";
    rules += "    reject with icmpx admin-prohibited\n";
    return rules;
}

bool writeMarker(const Guard::Names& names)
{
    const int fd
        = open(Guard::kMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::failure(std::string("cannot write ") + Guard::kMarker, errno);
        return false;
    }
    const std::string text = Guard::markerText(names);
    // An existing file keeps its owner and mode, and the umask can narrow a new one's, so both are
    // set outright: remembered() ignores a marker that is not root's or that group or others can
    // write. A short write counts as failure too.
    const bool written = fchown(fd, 0, 0) == 0 && fchmod(fd, 0644) == 0
        && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written)
        Log::line(std::string("cannot write ") + Guard::kMarker);
    return written;
}

constexpr size_t kMaxMarker = 64 * 1024;

// This also keeps the marker's format whole: no space or newline gets through, so a host cannot
// split its line or add another.
bool isHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (const char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

std::string Guard::markerText(const Names& names)
{
    // A host with three addresses gets three lines, one with none gets no line, and ports are not
    // kept. The heading does not start with "name ", so namesIn() passes over it.
    std::string text = "kvt guard\n";
    for (const auto& [host, addresses] : names) {
        if (!isHostName(host))
            continue;
        for (const IpEndpoint& address : addresses)
            text += "name " + host + " " + addressText(address) + "\n";
    }
    return text;
}

Guard::Names Guard::namesIn(std::string_view text)
{
    Names names;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline. Then end is npos, and end + 1 would wrap to 0 and
        // hand back the same text for ever, hence the separate case.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, 5) != "name ")
            continue;
        const std::string_view rest = line.substr(5);
        const size_t space = rest.find(' ');
        if (space == std::string_view::npos)
            continue;
        const std::string_view host = rest.substr(0, space);
        const auto address = IpEndpoint::parse(rest.substr(space + 1));
        // Lines of one host gather in one vector, in file order. A bad line is skipped without
        // losing the others. The addresses come back with port 0.
        if (isHostName(host) && address)
            names[std::string(host)].push_back(*address);
    }
    return names;
}

std::vector<IpEndpoint> Guard::remembered(const std::string& host)
{
    // O_NONBLOCK keeps the open from hanging if a FIFO stands at this path. The checks below use
    // the open descriptor, so the file judged is the very one that is read.
    const int fd = open(kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info
    {
    };
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while (text.size() < kMaxMarker && (got = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    const Names names = namesIn(text);
    const auto found = names.find(host);
    return found == names.end() ? std::vector<IpEndpoint>() : found->second;
}

Guard::Guard(std::string nftProgram)
    : m_nft(std::move(nftProgram))
{
}

std::string Guard::findNft()
{
    for (const char* candidate : { "/usr/sbin/nft", "/sbin/nft" }) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return {};
}

std::optional<Guard::Subnet> Guard::subnetOf(const IpEndpoint& address, int prefix)
{
    const int bits = static_cast<int>(address.addressSize()) * 8;
    if (prefix < 0 || prefix > bits)
        return std::nullopt;
    Subnet subnet { address, prefix };
    // Subnet's comparison includes the port, so a leftover one would make equal networks differ.
    subnet.network.port = 0;
    // Clears one bit at a time from the prefix on. For /20 the first is bit 20, in byte 2 with
    // mask 0x80 >> 4 = 0x08; bits 20 to 23 go, so 0x7b becomes 0x70, and byte 3 becomes 0. A
    // full-length prefix clears nothing.
    for (int bit = prefix; bit < bits; ++bit)
        subnet.network.address[static_cast<size_t>(bit / 8)]
            &= static_cast<uint8_t>(~(0x80U >> (bit % 8)));
    return subnet;
}

std::vector<Guard::Subnet> Guard::localNetworks()
{
    std::vector<Subnet> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_netmask == nullptr
            || (item->ifa_flags & IFF_LOOPBACK) != 0
            || std::strcmp(item->ifa_name, TunnelAddresses::kAdapter) == 0)
            continue;
        const int family = item->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        sockaddr_storage address {};
        sockaddr_storage mask {};
        const size_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::memcpy(&address, item->ifa_addr, size);
        std::memcpy(&mask, item->ifa_netmask, size);
        const auto endpoint = IpEndpoint::fromSockaddr(address);
        const auto maskBytes = IpEndpoint::fromSockaddr(mask);
        if (!endpoint || !maskBytes)
            continue;
        // A netmask is a run of ones, so counting them gives the prefix: ff ff f0 00 is 8 + 8 + 4
        // = 20.
        int prefix = 0;
        for (size_t i = 0; i < maskBytes->addressSize(); ++i)
            prefix += __builtin_popcount(maskBytes->address[i]);
        // A prefix this short is no local network but much of the internet.
        if (prefix < (family == AF_INET ? 8 : 16))
            continue;
        const auto subnet = subnetOf(*endpoint, prefix);
        // A link-local address is allowed as a whole by the script.
        if (!subnet
            || (family == AF_INET6 && subnet->network.address[0] == 0xfe
                && (subnet->network.address[1] & 0xc0) == 0x80))
            continue;
        // Two addresses on one network give the same Subnet once the host bits are cleared; it is
        // listed once.
        bool known = false;
        for (const Subnet& other : found)
            known = known || other == *subnet;
        if (!known)
            found.push_back(*subnet);
    }
    freeifaddrs(list);
    return found;
}

std::string Guard::raiseScript(const Settings& settings)
{
    // Made if missing, then deleted and made anew in the same transaction:
    // the old guard holds until the new one does.
    std::string script = "table " + table() + " {}\n" + "delete table " + table() + "\n";
    script += "table " + table() + " {\n";
    script += "  chain output {\n";
    script += "    type filter hook output priority 0; policy drop;\n";
    script += "    oifname \"lo\" accept\n";
    // These rules stand ahead of commonRules(), whose closing reject would otherwise come first.
    // Both the core's user and a server's address must match; port and protocol are left open.
    const std::string uid = std::to_string(settings.coreUid);
    for (const IpEndpoint& server : settings.lineServers)
        script += "    meta skuid " + uid + " " + daddr(server) + " accept\n";
    script += commonRules(settings.localNetworks);
    script += "  }\n";
    // Containers and machines routed through this one leave the same way.
    script += "  chain forward {\n";
    // This chain has no skuid rule: a forwarded packet has no sending socket here whose user could
    // match.
    script += "    type filter hook forward priority 0; policy drop;\n";
    script += commonRules(settings.localNetworks);
    script += "  }\n";
    script += "}\n";
    return script;
}

std::string Guard::releaseScript()
{
    // Deleting a missing table is an error to nft, so an empty one is declared first; if the table
    // exists, that declaration changes nothing.
    return "table " + table() + " {}\n" + "delete table " + table() + "\n";
}

bool Guard::raise(const Settings& settings) const
{
    if (!writeMarker(settings.lineNames))
        return false;
    // nft applies the whole script or none of it, so on failure an earlier guard still stands, and
    // the marker stays as well.
    if (CommandRunner::run({ m_nft, "-f", "-" }, raiseScript(settings)) != 0) {
        Log::line("cannot put up the firewall guard");
        return false;
    }
    return true;
}

bool Guard::release() const
{
    if (CommandRunner::run({ m_nft, "-f", "-" }, releaseScript()) != 0) {
        Log::line("cannot take down the firewall guard");
        return false;
    }
    // Reached only once nft has succeeded. A marker already missing is no error, so release() can
    // be repeated.
    if (unlink(kMarker) != 0 && errno != ENOENT) {
        Log::failure(std::string("cannot remove ") + kMarker, errno);
        return false;
    }
    return true;
}

} // namespace kvt
