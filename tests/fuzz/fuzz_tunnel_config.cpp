// The core configuration the client hands kvt, which runs as root: whatever
// it holds gives a refusal with a reason, or a patched configuration whose
// every inbound stays on loopback, that has our DNS inbound once with its
// rule first, whose servers are all named by address, and that is itself
// accepted again. Names resolve from a table: a fuzzer never asks the
// network.
#include "FuzzSupport.h"

#include "ConfigPatch.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

using kestro::fuzz::require;
using kvt::ConfigPatch;
using nlohmann::json;

namespace {

std::vector<kvt::IpEndpoint> resolveFromTable(const std::string& host)
{
    if (host.find("invalid") != std::string::npos)
        return {};
    return { *kvt::IpEndpoint::parse(host.size() % 2 == 0 ? "192.0.2.7" : "2001:db8::7") };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ConfigPatch::Result result = ConfigPatch::apply(input, 40000, resolveFromTable);
    if (!result.accepted) {
        require(!result.problem.empty(), "a refusal says why");
        return 0;
    }
    require(result.dnsUpstream.port == 53, "captured DNS goes to port 53");
    const json patched = json::parse(result.patched, nullptr, false);
    require(patched.is_object(), "the patched configuration is an object");
    int dnsInbounds = 0;
    for (const json& inbound : patched.at("inbounds")) {
        const std::string listen = inbound.at("listen").get<std::string>();
        const auto address = kvt::IpEndpoint::parse(listen);
        require(address && address->isLoopback(), "every inbound stays on loopback");
        if (inbound.contains("tag") && inbound.at("tag") == ConfigPatch::kDnsInboundTag)
            ++dnsInbounds;
    }
    require(dnsInbounds == 1, "one DNS inbound");
    const json& first = patched.at("routing").at("rules").at(0);
    require(first.at("inboundTag").at(0) == ConfigPatch::kDnsInboundTag
                && first.at("outboundTag") == patched.at("outbounds").at(0).at("tag"),
            "captured DNS takes the line first");
    for (const kvt::IpEndpoint& server : result.lineServers())
        require(server.port != 0, "a line server has a port");
    const ConfigPatch::Result again = ConfigPatch::apply(result.patched, 40000, resolveFromTable);
    require(again.accepted, "a patched configuration is accepted again");
    require(again.patched == result.patched, "patching twice changes nothing more");
    require(again.lineServers() == result.lineServers(), "the servers stay where they were");
    return 0;
}
