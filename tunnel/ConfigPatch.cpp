#include "ConfigPatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>

namespace kvt {

namespace {

using nlohmann::json;

ConfigPatch::Result refused(std::string problem)
{
    ConfigPatch::Result result;
    result.problem = std::move(problem);
    return result;
}

bool isLoopbackLiteral(const json& listen)
{
    if (!listen.is_string())
        return false;
    const auto address = IpEndpoint::parse(listen.get<std::string>());
    return address && address->isLoopback();
}

// v2ray takes a port as a number or as text.
bool isPort(const json& port, uint16_t wanted)
{
    if (port.is_number_unsigned())
        return port.get<uint64_t>() == wanted;
    if (port.is_number_integer())
        return port.get<int64_t>() == wanted;
    if (port.is_string())
        return port.get<std::string>() == std::to_string(wanted);
    return false;
}

bool isMainSocks(const json& inbound)
{
    const auto protocol = inbound.find("protocol");
    const auto listen = inbound.find("listen");
    const auto port = inbound.find("port");
    return protocol != inbound.end() && protocol->is_string() && *protocol == "socks"
        && listen != inbound.end() && listen->is_string() && *listen == "127.0.0.1"
        && port != inbound.end() && isPort(*port, ConfigPatch::kSocksPort);
}

IpEndpoint dnsUpstreamOf(const json& root)
{
    const auto fallback = *IpEndpoint::parse("1.1.1.1", 53);
    const auto dns = root.find("dns");
    if (dns == root.end() || !dns->is_object())
        return fallback;
    const auto servers = dns->find("servers");
    if (servers == dns->end() || !servers->is_array())
        return fallback;
    for (const json& server : *servers) {
        const json* text = &server;
        if (server.is_object()) {
            const auto address = server.find("address");
            if (address == server.end())
                continue;
            text = &*address;
        }
        if (!text->is_string())
            continue;
        if (const auto literal = IpEndpoint::parse(text->get<std::string>(), 53))
            return *literal;
    }
    return fallback;
}

// The reader and writer recurse per level: a deep input could exhaust the
// stack of a root process, so depth is bounded before anything is parsed.
bool nestsTooDeep(std::string_view text)
{
    constexpr int kMaxDepth = 64;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::vector<IpEndpoint> ConfigPatch::resolveWithSystem(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<IpEndpoint> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        sockaddr_storage storage {};
        if (entry->ai_addrlen > sizeof storage)
            continue;
        std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
        const auto address = IpEndpoint::fromSockaddr(storage);
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
            addresses.push_back(*address);
    }
    freeaddrinfo(found);
    return addresses;
}

ConfigPatch::Result ConfigPatch::apply(std::string_view configuration, uint16_t dnsInboundPort,
                                       const Resolver& resolve)
{
    (void)resolve;
    if (configuration.size() > kMaxSize)
        return refused("the configuration is larger than 1 MiB");
    if (nestsTooDeep(configuration))
        return refused("the configuration nests too deeply");
    json root = json::parse(configuration, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object())
        return refused("the configuration is not a JSON object");

    auto inbounds = root.find("inbounds");
    if (inbounds == root.end() || !inbounds->is_array())
        return refused("the configuration has no inbounds");
    json* mainSocks = nullptr;
    for (json& inbound : *inbounds) {
        if (!inbound.is_object())
            return refused("an inbound is not an object");
        const auto listen = inbound.find("listen");
        if (listen == inbound.end() || !isLoopbackLiteral(*listen))
            return refused("an inbound listens beyond this device");
        if (mainSocks == nullptr && isMainSocks(inbound))
            mainSocks = &inbound;
    }
    if (mainSocks == nullptr)
        return refused("no socks inbound listens on 127.0.0.1:10808");

    auto outbounds = root.find("outbounds");
    if (outbounds == root.end() || !outbounds->is_array() || outbounds->empty()
        || !outbounds->front().is_object())
        return refused("the configuration has no outbound");
    json& line = outbounds->front();
    const auto lineTag = line.find("tag");
    if (lineTag == line.end() || !lineTag->is_string() || lineTag->get<std::string>().empty())
        line["tag"] = kLineTag;
    const std::string tag = line["tag"].get<std::string>();

    json& socksSettings = (*mainSocks)["settings"];
    if (!socksSettings.is_object())
        socksSettings = json::object();
    socksSettings["udp"] = true;
    socksSettings["ip"] = "127.0.0.1";

    // A kvt-dns inbound of the input's own would be a second inbound of that
    // tag; ours replaces it.
    json kept = json::array();
    for (json& inbound : *inbounds) {
        const auto inboundTag = inbound.find("tag");
        const bool ours = inboundTag != inbound.end() && *inboundTag == kDnsInboundTag;
        if (!ours) {
            kept.push_back(std::move(inbound));
        } else if (&inbound == mainSocks) {
            inbound.erase("tag");
            kept.push_back(std::move(inbound));
        }
    }
    kept.push_back(
        { { "tag", kDnsInboundTag },
          { "protocol", "socks" },
          { "listen", "127.0.0.1" },
          { "port", dnsInboundPort },
          { "settings", { { "auth", "noauth" }, { "udp", true }, { "ip", "127.0.0.1" } } } });
    *inbounds = std::move(kept);

    json& routing = root["routing"];
    if (!routing.is_object())
        routing = json::object();
    json& rules = routing["rules"];
    if (!rules.is_array())
        rules = json::array();
    // Only our rule routes our inbound.
    json otherRules = json::array();
    for (json& rule : rules) {
        const bool ours = rule.is_object() && rule.contains("inboundTag")
            && (rule["inboundTag"] == kDnsInboundTag
                || (rule["inboundTag"].is_array()
                    && std::find(rule["inboundTag"].begin(), rule["inboundTag"].end(),
                                 json(kDnsInboundTag))
                        != rule["inboundTag"].end()));
        if (!ours)
            otherRules.push_back(std::move(rule));
    }
    rules = std::move(otherRules);
    rules.insert(rules.begin(),
                 json { { "type", "field" },
                        { "inboundTag", json::array({ kDnsInboundTag }) },
                        { "outboundTag", tag } });

    Result result;
    result.accepted = true;
    result.dnsUpstream = dnsUpstreamOf(root);
    result.patched = root.dump();
    return result;
}

} // namespace kvt
