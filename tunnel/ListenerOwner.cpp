/*
 * Finds which users own the TCP sockets that a connection to a given endpoint could reach, by
 * reading the kernel's socket tables as text. onlyOwnedBy loads the IPv4 and the IPv6 table and
 * hands both to uidsIn, which keeps the listening rows whose port and address match and returns
 * their uids. Nothing is kept between calls, so an answer holds only for the moment the tables
 * were read.
 */
#include "ListenerOwner.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace kvt {

namespace {

// TCP_LISTEN is state 10, which the tables print as two hex digits.
constexpr std::string_view kListen = "0A";

// Both digits must be consumed: from_chars stops at the first bad character, so "7g" ends one
// short and is refused.
bool hexByte(std::string_view text, uint8_t& out)
{
    return text.size() == 2
        && std::from_chars(text.data(), text.data() + 2, out, 16).ptr == text.data() + 2;
}

// The kernel prints an address as 32-bit words in the machine's own order,
// which on every machine kvt runs on (x86, ARM) is little-endian.
bool parseAddress(std::string_view hex, std::array<uint8_t, 16>& address, size_t& size)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    size = hex.size() / 2;
    for (size_t word = 0; word < size / 4; ++word) {
        for (size_t i = 0; i < 4; ++i) {
            // The bytes of a word are read back to front: in 0100007F, i = 0 takes the digits at 6
            // (7F) and i = 3 those at 0 (01), which gives 127.0.0.1.
            const size_t at = word * 8 + (3 - i) * 2;
            if (!hexByte(hex.substr(at, 2), address[word * 4 + i]))
                return false;
        }
    }
    return true;
}

// Would a connection to wanted reach a listener on the given address?
bool reaches(const std::array<uint8_t, 16>& listening, size_t size, const IpEndpoint& wanted)
{
    static constexpr uint8_t kMapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    const bool unspecified
        = std::all_of(listening.begin(), listening.begin() + static_cast<long>(size),
                      [](uint8_t byte) { return byte == 0; });
    if (size == 4)
        return wanted.family == IpEndpoint::Family::V4
            && (unspecified
                || std::equal(listening.begin(), listening.begin() + 4, wanted.address.begin()));
    // A dual-stack listener on :: takes IPv4 too; so does a mapped address.
    if (unspecified)
        return true;
    if (wanted.family == IpEndpoint::Family::V6)
        return std::equal(listening.begin(), listening.end(), wanted.address.begin());
    return std::equal(kMapped, kMapped + 12, listening.begin())
        && std::equal(listening.begin() + 12, listening.end(), wanted.address.begin());
}

} // namespace

std::vector<uint32_t> ListenerOwner::uidsIn(std::string_view table, const IpEndpoint& endpoint)
{
    std::vector<uint32_t> uids;
    std::istringstream lines { std::string(table) };
    std::string line;
    std::getline(lines, line); // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // The uid is the eighth word, since the two queues, like the timer and its expiry, are
        // printed joined by a colon. A shorter row is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        const auto colon = local.find(':');
        if (state != kListen || colon == std::string::npos)
            continue;
        std::array<uint8_t, 16> address {};
        size_t size = 0;
        unsigned port = 0;
        const std::string_view portText = std::string_view(local).substr(colon + 1);
        // The port is in hex as well: 1F90 matches an endpoint port of 8080.
        if (!parseAddress(std::string_view(local).substr(0, colon), address, size)
            || std::from_chars(portText.data(), portText.data() + portText.size(), port, 16).ptr
                != portText.data() + portText.size()
            || port != endpoint.port || !reaches(address, size, endpoint))
            continue;
        uint32_t owner = 0;
        if (std::from_chars(uid.data(), uid.data() + uid.size(), owner).ptr
            != uid.data() + uid.size())
            continue;
        uids.push_back(owner);
    }
    return uids;
}

bool ListenerOwner::onlyOwnedBy(const IpEndpoint& endpoint, uint32_t uid)
{
    std::vector<uint32_t> uids;
    // Both tables count even for an IPv4 endpoint: a dual-stack listener on :: is listed in tcp6
    // only. A file that cannot be opened adds no rows.
    for (const char* path : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        const std::vector<uint32_t> found = uidsIn(text.str(), endpoint);
        uids.insert(uids.end(), found.begin(), found.end());
    }
    // all_of is true for an empty list, so having no listener must be refused separately.
    return !uids.empty()
        && std::all_of(uids.begin(), uids.end(), [uid](uint32_t owner) { return owner == uid; });
}

} // namespace kvt
