#include "ConfigPatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include <arpa/inet.h>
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

// The top-level keys of v2ray 4 that a client's core has a use for; any
// other is refused. The legacy `inbound`/`inboundDetour` (and their outbound
// twins) are honoured by the core but escape the checks below, a `reverse`
// bridge lets the far end reach into this machine, and `browserForwarder`
// listens.
constexpr std::string_view kTopLevelKeys[]
    = { "log",       "api",       "dns",   "routing", "policy",     "inbounds",
        "outbounds", "transport", "stats", "fakedns", "observatory" };
// Enough for any line; each name may cost the resolver's whole timeout.
constexpr size_t kMaxServerNames = 8;

// Go's encoding/json, which the core reads with, matches keys without
// regard to case and also folds U+017F to "s" and U+212A to "k": "LISTEN"
// or "liſten" would be the core's listen address while the checks here see
// "listen" alone.
std::string folded(std::string_view key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c == 0xc5 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0xbf) {
            out += 's';
            ++i;
        } else if (c == 0xe2 && i + 2 < key.size() && static_cast<unsigned char>(key[i + 1]) == 0x84
                   && static_cast<unsigned char>(key[i + 2]) == 0xaa) {
            out += 'k';
            i += 2;
        } else {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
    }
    return out;
}

// No key of the object is read by the core as one of names without being
// spelt exactly so.
bool spelledExactly(const json& object, std::initializer_list<std::string_view> names)
{
    for (const auto& [key, value] : object.items()) {
        const std::string fold = folded(key);
        for (const std::string_view name : names) {
            if (fold == name && key != name)
                return false;
        }
    }
    return true;
}

// A key of the input, fit for the log.
std::string quoted(const std::string& key)
{
    std::string shown = json(key.substr(0, 40)).dump(-1, ' ', true, json::error_handler_t::replace);
    return key.size() > 40 ? shown + "..." : shown;
}

bool isLoopbackLiteral(const json& listen)
{
    if (!listen.is_string())
        return false;
    const auto address = IpEndpoint::parse(listen.get<std::string>());
    return address && address->isLoopback();
}

std::string addressText(const IpEndpoint& endpoint)
{
    char buffer[INET6_ADDRSTRLEN] {};
    inet_ntop(endpoint.family == IpEndpoint::Family::V4 ? AF_INET : AF_INET6,
              endpoint.address.data(), buffer, sizeof buffer);
    return buffer;
}

std::optional<uint16_t> portOf(const json& port)
{
    int64_t value = -1;
    if (port.is_number_integer())
        value = port.get<int64_t>();
    else if (port.is_number_unsigned())
        value = static_cast<int64_t>(std::min<uint64_t>(port.get<uint64_t>(), 1 << 20));
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Settings of an outbound's stream: its own, else a copy of the top level's
// transport settings of that network, which it would otherwise have used.
json& streamPart(json& stream, const json& root, const char* key, bool sharedByNetwork)
{
    json& own = stream[key];
    if (own.is_object())
        return own;
    own = json::object();
    const auto transport = root.find("transport");
    if (sharedByNetwork && transport != root.end() && transport->is_object()) {
        const auto shared = transport->find(key);
        if (shared != transport->end() && shared->is_object())
            own = *shared;
    }
    return own;
}

bool isAbsent(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null()
        || (found->is_string() && found->get<std::string>().empty())
        || (found->is_array() && found->empty());
}

// What the core would have derived from the server's name, now that it
// dials an address: the name TLS asks for, the Host of WebSocket and HTTP/2.
void keepServerName(json& outbound, const json& root, const std::string& name)
{
    auto stream = outbound.find("streamSettings");
    if (stream == outbound.end() || !stream->is_object())
        return;
    const auto security = stream->find("security");
    if (security != stream->end() && security->is_string()) {
        const std::string kind = security->get<std::string>();
        if (kind == "tls" || kind == "xtls") {
            json& tls
                = streamPart(*stream, root, kind == "tls" ? "tlsSettings" : "xtlsSettings", false);
            if (isAbsent(tls, "serverName"))
                tls["serverName"] = name;
        }
    }
    const auto network = stream->find("network");
    if (network == stream->end() || !network->is_string())
        return;
    const std::string kind = network->get<std::string>();
    if (kind == "ws" || kind == "websocket") {
        json& headers = streamPart(*stream, root, "wsSettings", true)["headers"];
        if (!headers.is_object())
            headers = json::object();
        bool hasHost = false;
        for (const auto& [key, value] : headers.items())
            hasHost = hasHost || folded(key) == "host";
        if (!hasHost)
            headers["Host"] = name;
    } else if (kind == "http" || kind == "h2") {
        json& http = streamPart(*stream, root, "httpSettings", true);
        if (isAbsent(http, "host"))
            http["host"] = json::array({ name });
    }
}

// Names the servers of every outbound by address, so that the core never
// needs the resolver (which the tunnel captures) to reach its line, and
// collects where it will dial.
std::string resolveServers(json& root, const ConfigPatch::Resolver& resolve,
                           std::vector<IpEndpoint>& servers)
{
    size_t namesResolved = 0;
    for (json& outbound : root["outbounds"]) {
        if (!outbound.is_object())
            return "an outbound is not an object";
        const auto settings = outbound.find("settings");
        if (settings == outbound.end() || !settings->is_object())
            continue;
        std::string name;
        for (const char* list : { "vnext", "servers" }) {
            const auto entries = settings->find(list);
            if (entries == settings->end() || !entries->is_array())
                continue;
            for (json& entry : *entries) {
                if (!entry.is_object() || !spelledExactly(entry, { "address", "port" }))
                    return "a server of an outbound is malformed";
                const auto address = entry.find("address");
                const auto port = entry.find("port");
                if (address == entry.end() || !address->is_string() || port == entry.end()
                    || !portOf(*port))
                    return "a server of an outbound has no address or port";
                const std::string text = address->get<std::string>();
                auto endpoint = IpEndpoint::parse(text, *portOf(*port));
                if (!endpoint) {
                    if (++namesResolved > kMaxServerNames)
                        return "the outbounds name too many servers";
                    if (!name.empty() && name != text)
                        return "an outbound's servers have different names";
                    name = text;
                    const std::vector<IpEndpoint> found = resolve(text);
                    if (found.empty())
                        return "the server " + quoted(text) + " does not resolve";
                    endpoint = found.front();
                    endpoint->port = *portOf(*port);
                    *address = addressText(*endpoint);
                }
                if (std::find(servers.begin(), servers.end(), *endpoint) == servers.end())
                    servers.push_back(*endpoint);
            }
        }
        if (!name.empty())
            keepServerName(outbound, root, name);
    }
    return {};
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
    // Only families this machine has an address of: an IPv6 answer on an
    // IPv4-only network would name a server the core cannot reach.
    hints.ai_flags = AI_ADDRCONFIG;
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
    if (configuration.size() > kMaxSize)
        return refused("the configuration is larger than 1 MiB");
    if (nestsTooDeep(configuration))
        return refused("the configuration nests too deeply");
    json root = json::parse(configuration, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object())
        return refused("the configuration is not a JSON object");

    for (const auto& [key, value] : root.items()) {
        if (std::find(std::begin(kTopLevelKeys), std::end(kTopLevelKeys), key)
            == std::end(kTopLevelKeys))
            return refused("the configuration has the key " + quoted(key)
                           + ", which the tunnel does not carry");
    }

    auto inbounds = root.find("inbounds");
    if (inbounds == root.end() || !inbounds->is_array())
        return refused("the configuration has no inbounds");
    json* mainSocks = nullptr;
    for (json& inbound : *inbounds) {
        if (!inbound.is_object())
            return refused("an inbound is not an object");
        if (!spelledExactly(inbound, { "listen" }))
            return refused("an inbound names its listen address in another spelling");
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
    const std::string problem = resolveServers(root, resolve, result.servers);
    if (!problem.empty())
        return refused(problem);
    result.accepted = true;
    result.dnsUpstream = dnsUpstreamOf(root);
    result.patched = root.dump();
    return result;
}

} // namespace kvt
