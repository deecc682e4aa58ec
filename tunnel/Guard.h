#pragma once

#include "IpEndpoint.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kvt {

// The kill switch: an nftables table of kvt's own that lets nothing leave
// the machine but the adapter, loopback, the local network and the core's
// traffic to the line. It is made by `nft` without the owner flag, so it
// outlives a kvt that is killed; only a clean stop, the next kvt (which
// replaces it in one transaction) and `kvt release` take it away. While it
// stands, a root-owned marker file tells the client, which cannot list the
// ruleset, that the network is blocked.
class Guard
{
public:
    static constexpr const char* kTable = "kestro_guard";
    static constexpr const char* kMarker = "/run/kestro-guard";

    // A network the machine is on: the address with the host bits cleared.
    struct Subnet
    {
        IpEndpoint network;
        int prefix = 0;

        bool operator==(const Subnet&) const = default;
    };

    // The line's server names and the addresses they had.
    using Names = std::map<std::string, std::vector<IpEndpoint>>;

    struct Settings
    {
        uid_t coreUid = 0;
        std::vector<IpEndpoint> lineServers;
        std::vector<Subnet> localNetworks;
        Names lineNames; // kept in the marker, see remembered()
    };

    explicit Guard(std::string nftProgram);
    // /usr/sbin/nft, else /sbin/nft; empty when neither is there.
    static std::string findNft();

    // The subnets on the machine's links now, but loopback's, the
    // adapter's and any shorter than /8 (/16 for IPv6); IPv6 link-local is
    // always allowed by the script itself.
    static std::vector<Subnet> localNetworks();
    // address/prefix with the host bits cleared; nothing for a prefix the
    // family cannot have.
    static std::optional<Subnet> subnetOf(const IpEndpoint& address, int prefix);

    // One `nft -f -` transaction that replaces whatever guard stands (or
    // none) with this one: there is no moment without a guard.
    static std::string raiseScript(const Settings& settings);
    // One transaction that removes the guard whether or not it stands.
    static std::string releaseScript();

    // The marker's text, and the names read back from one. A guard left
    // standing blocks DNS, so the next kvt (the client's restart after the
    // core died, say) could not resolve the line's names again: it finds
    // the addresses they had here. Names that are no plain host names are
    // neither written nor read.
    static std::string markerText(const Names& names);
    static Names namesIn(std::string_view text);
    // The addresses a standing guard's marker keeps for host; none when
    // there is no marker of root's.
    static std::vector<IpEndpoint> remembered(const std::string& host);

    // The marker first, then the table: the client is never told the
    // network is open while the guard stands.
    bool raise(const Settings& settings) const;
    // The table first, then the marker.
    bool release() const;

private:
    std::string m_nft;
};

} // namespace kvt
