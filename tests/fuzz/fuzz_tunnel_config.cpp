// The core configuration the client hands kvt, which runs as root: whatever
// it holds gives a refusal with a reason, or a patched configuration whose
// every inbound stays on loopback, that has our DNS inbound once with its
// rule first, and that is itself accepted again.
#include "FuzzSupport.h"

#include "ConfigPatch.h"

#include <nlohmann/json.hpp>

#include <string_view>

using kestro::fuzz::require;
using kvt::ConfigPatch;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ConfigPatch::Result result = ConfigPatch::apply(input, 40000);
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
    const ConfigPatch::Result again = ConfigPatch::apply(result.patched, 40000);
    require(again.accepted, "a patched configuration is accepted again");
    require(again.patched == result.patched, "patching twice changes nothing more");
    return 0;
}
