// The packet thread's rewriting: every packet it writes back must carry
// checksums the kernel accepts, so each one here is checked by summing the
// whole packet again (a sum of our own, not the program's), for IPv4 and
// IPv6, TCP and UDP; and the flow table must map each flow to one session.

#include "FlowTable.h"
#include "IpPacket.h"
#include "PacketPump.h"
#include "PacketRewrite.h"
#include "TunnelAddresses.h"
#include "UdpQueue.h"

#include <QTest>

#include <cstring>
#include <string>
#include <vector>

using namespace kvt;

namespace {

using Bytes = std::vector<uint8_t>;
using Family = IpEndpoint::Family;

// The result is dereferenced unchecked, so the text must be an address that parses; an IPv4 or
// IPv6 literal decides the family of the endpoint.
IpEndpoint at(const char* address, uint16_t port)
{
    return *IpEndpoint::parse(address, port);
}

// One's complement sum the slow, obvious way.
uint32_t sumOf(const uint8_t* data, size_t length, uint32_t sum = 0)
{
    // Bytes at even offsets are the high half of a big-endian word, so an odd last byte counts as
    // if a zero followed it: 12 34 56 gives 0x1234 + 0x5600 = 0x6834. When a sum is carried in
    // from an earlier piece, that piece must have had an even length, or the halves would swap;
    // callers carry in only the address pair, 8 or 32 bytes.
    for (size_t i = 0; i < length; ++i)
        sum += (i % 2 == 0) ? static_cast<uint32_t>(data[i]) << 8 : data[i];
    return sum;
}

uint16_t folded(uint32_t sum)
{
    // One pass is not always enough, since adding the carry can carry again: 0x1ffff becomes
    // 0x10000 and only then 1.
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

size_t headerLength(const Bytes& packet)
{
    // The low four bits count 32-bit words, so 0x45 gives 20 bytes and 0x47 gives 28. IPv6 has its
    // fixed 40 bytes; extension headers are not followed. The packet must not be empty.
    return (packet[0] >> 4) == 4 ? static_cast<size_t>(packet[0] & 0x0f) * 4 : 40;
}

// Whether a receiver would take the packet: the IPv4 header and the
// transport (with its pseudo header) each sum to all ones. An IPv4 UDP
// checksum of zero means none was sent.
bool checksumsHold(const Bytes& packet)
{
    const bool v4 = (packet[0] >> 4) == 4;
    const size_t header = headerLength(packet);
    // The stored checksum is summed along with the rest. It is the complement of the other words,
    // so an intact header folds to 0xffff and nothing has to be cut out or recomputed.
    if (v4 && folded(sumOf(packet.data(), header)) != 0xffff)
        return false;
    const uint8_t protocol = v4 ? packet[9] : packet[6];
    // The transport length comes from the size of the vector, not from the packet's own length
    // fields, so a buffer larger than its packet has to be resized before it is checked here.
    const size_t transport = packet.size() - header;
    const uint8_t* l4 = packet.data() + header;
    // Only ICMP for IPv4 leaves out the pseudo header. ICMPv6, number 58, goes on to the general
    // case below.
    if (protocol == 1) // ICMP sums itself alone
        return folded(sumOf(l4, transport)) == 0xffff;
    if (protocol == 17 && v4 && l4[6] == 0 && l4[7] == 0)
        return true;
    const size_t addressSize = v4 ? 4 : 16;
    // Source and destination lie next to each other, from byte 12 in IPv4 and byte 8 in IPv6, so
    // one run covers both.
    uint32_t sum = sumOf(packet.data() + (v4 ? 12 : 8), 2 * addressSize);
    // Protocol and length can be added as plain numbers, though the IPv6 pseudo header holds the
    // length in 32 bits: a carry out of the low 16 bits is folded back in, just as a separate high
    // word would have been added.
    sum += protocol + static_cast<uint32_t>(transport);
    return folded(sumOf(l4, transport, sum)) == 0xffff;
}

// A packet with correct checksums, made by hand.
Bytes makePacket(uint8_t protocol, const IpEndpoint& source, const IpEndpoint& destination,
                 size_t payloadLength, uint8_t tcpFlags = 0x18, bool udpChecksum = true)
{
    // The family of the source decides the layout for both addresses, so the destination must be
    // of the same family.
    const bool v4 = source.family == Family::V4;
    const size_t header = v4 ? 20 : 40;
    // A protocol other than 6 gets the 8-byte UDP layout; makeIcmp relies on this, as an ICMP echo
    // header is 8 bytes too.
    const size_t transportHeader = protocol == 6 ? 20 : 8;
    // The vector starts out zeroed. The checksum fields must be zero while they are summed below,
    // and fields not set here, such as the IPv4 identification, stay zero.
    Bytes packet(header + transportHeader + payloadLength);
    // Neighbouring bytes always differ, by 7 modulo 256, so a payload shifted by one byte would
    // not compare equal.
    for (size_t i = 0; i < payloadLength; ++i)
        packet[header + transportHeader + i] = static_cast<uint8_t>(i * 7 + 3);
    const size_t total = packet.size();
    if (v4) {
        // Version 4 and five 32-bit words: a 20-byte header without options.
        packet[0] = 0x45;
        packet[2] = static_cast<uint8_t>(total >> 8);
        packet[3] = static_cast<uint8_t>(total);
        // Don't fragment, with offset zero: the packet is whole. packetsNotCarried overwrites this
        // byte to make a fragment.
        packet[6] = 0x40;
        packet[8] = 64;
        packet[9] = protocol;
        std::memcpy(&packet[12], source.address.data(), 4);
        std::memcpy(&packet[16], destination.address.data(), 4);
    } else {
        packet[0] = 0x60;
        // Unlike the IPv4 total length, this field leaves out the 40-byte IP header.
        packet[4] = static_cast<uint8_t>((total - 40) >> 8);
        packet[5] = static_cast<uint8_t>(total - 40);
        packet[6] = protocol;
        packet[7] = 64;
        std::memcpy(&packet[8], source.address.data(), 16);
        std::memcpy(&packet[24], destination.address.data(), 16);
    }
    uint8_t* l4 = &packet[header];
    l4[0] = static_cast<uint8_t>(source.port >> 8);
    l4[1] = static_cast<uint8_t>(source.port);
    l4[2] = static_cast<uint8_t>(destination.port >> 8);
    l4[3] = static_cast<uint8_t>(destination.port);
    const size_t transport = total - header;
    size_t checksumAt = 0;
    if (protocol == 6) {
        l4[4] = 0x12;
        l4[5] = 0x34;
        l4[6] = 0x56;
        l4[7] = 0x78; // sequence
        // The data offset sits in the high four bits and counts 32-bit words: 5 means 20 bytes and
        // no TCP options.
        l4[12] = 5 << 4;
        l4[13] = tcpFlags;
        l4[14] = 0xff;
        checksumAt = 16;
    } else {
        // The UDP length covers its own 8-byte header and the payload.
        l4[4] = static_cast<uint8_t>(transport >> 8);
        l4[5] = static_cast<uint8_t>(transport);
        checksumAt = 6;
    }
    if (v4) {
        // Summed while bytes 10 and 11 are still zero. Storing the complement makes the full
        // header fold to 0xffff, which is what checksumsHold looks for.
        const uint16_t headerSum = static_cast<uint16_t>(~folded(sumOf(packet.data(), 20)));
        packet[10] = static_cast<uint8_t>(headerSum >> 8);
        packet[11] = static_cast<uint8_t>(headerSum);
    }
    // udpChecksum = false has an effect only for UDP over IPv4, the one case here where a checksum
    // may be absent; TCP and IPv6 packets get theirs regardless.
    if (protocol == 6 || udpChecksum || !v4) {
        uint32_t sum = sumOf(packet.data() + (v4 ? 12 : 8), v4 ? 8 : 32);
        sum += protocol + static_cast<uint32_t>(transport);
        uint16_t checksum = static_cast<uint16_t>(~folded(sumOf(l4, transport, sum)));
        // A computed zero would read as "no checksum". 0xffff is the other form of zero in one's
        // complement, so the packet still sums correctly.
        if (protocol == 17 && checksum == 0)
            checksum = 0xffff;
        l4[checksumAt] = static_cast<uint8_t>(checksum >> 8);
        l4[checksumAt + 1] = static_cast<uint8_t>(checksum);
    }
    return packet;
}

// An ICMP (v4) or ICMPv6 message of the given type with correct checksums.
Bytes makeIcmp(const IpEndpoint& source, const IpEndpoint& destination, uint8_t type,
               size_t payloadLength, size_t ipOptions = 0)
{
    const bool v4 = source.family == Family::V4;
    // A UDP packet has the right size and addresses already, because both headers take 8 bytes.
    // What remains is to replace the transport header, the protocol number and the checksums.
    Bytes packet = makePacket(17, source, destination, payloadLength);
    if (v4 && ipOptions > 0) {
        // The count must be a multiple of 4, since the header length is stored in words: 8 bytes
        // of options give (20 + 8) / 4 = 7, so byte 0 becomes 0x47. The total length grows with
        // it. IPv6 ignores ipOptions.
        packet.insert(packet.begin() + 20, ipOptions, 0x01); // no-operation options
        packet[0] = static_cast<uint8_t>(0x40 | (20 + ipOptions) / 4);
        packet[2] = static_cast<uint8_t>(packet.size() >> 8);
        packet[3] = static_cast<uint8_t>(packet.size());
    }
    // Read back from the packet, because options may have moved the transport header from byte 20.
    const size_t header = headerLength(packet);
    uint8_t* l4 = &packet[header];
    // Clears the ports, length and checksum left by the UDP header; the old checksum would
    // otherwise enter the new sum. The payload after these 8 bytes stays.
    std::memset(l4, 0, 8);
    l4[0] = type;
    l4[5] = 7; // identifier and sequence of an echo
    l4[7] = 1;
    const size_t transport = packet.size() - header;
    uint32_t sum = 0;
    if (v4) {
        packet[9] = 1;
        // makePacket's header checksum was made for protocol 17 and a header without options, so
        // it is cleared before the new sum is taken over the full header length.
        packet[10] = packet[11] = 0;
        const uint16_t headerSum = static_cast<uint16_t>(~folded(sumOf(packet.data(), header)));
        packet[10] = static_cast<uint8_t>(headerSum >> 8);
        packet[11] = static_cast<uint8_t>(headerSum);
    } else {
        packet[6] = 58;
        // ICMPv6 does include a pseudo header: both addresses, the number 58 and the message
        // length. For IPv4 the sum starts from zero.
        sum = sumOf(packet.data() + 8, 32) + 58 + static_cast<uint32_t>(transport);
    }
    const uint16_t checksum = static_cast<uint16_t>(~folded(sumOf(l4, transport, sum)));
    l4[2] = static_cast<uint8_t>(checksum >> 8);
    l4[3] = static_cast<uint8_t>(checksum);
    return packet;
}

IpPacket parsed(const Bytes& packet)
{
    const auto result = IpPacket::parse(packet.data(), packet.size());
    // Aborts the run instead of failing one test: QVERIFY returns without a value, which a
    // function with a result cannot do.
    if (!result)
        qFatal("the test's own packet does not parse");
    return *result;
}

} // namespace

// Qt Test calls each private slot as a test and, where a slot of the same name ending in _data
// exists, runs it once for each row that slot adds. The tests share no state: those that need a
// FlowTable, UdpQueue or PacketPump make their own, so they can run singly or in another order.
class PacketRewriteTest : public QObject
{
    Q_OBJECT

private slots:
    void readdressKeepsChecksums_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("newFrom");
        QTest::addColumn<QByteArray>("newTo");
        QTest::addColumn<int>("payload");
        const QByteArray v4a = "192.0.2.10", v4b = "203.0.113.200", v4c = "198.18.0.2",
                         v4d = "198.18.0.1";
        const QByteArray v6a = "2001:db8::1", v6b = "2001:db8:ffff::abcd",
                         v6c = "fdfe:dcba:9876::2", v6d = "fdfe:dcba:9876::1";
        // For both protocols, the "out" rows replace the real addresses with tunnel ones and the
        // "back" rows do the reverse. The payloads cover an empty packet and odd lengths, where
        // the last byte is summed as half a word.
        for (const int protocol : { 6, 17 }) {
            const char* name = protocol == 6 ? "tcp" : "udp";
            for (const int payload : { 0, 1, 1400, 9001 }) {
                QTest::addRow("%s v4 out %d", name, payload)
                    << protocol << v4a << v4b << v4c << v4d << payload;
                QTest::addRow("%s v4 back %d", name, payload)
                    << protocol << v4d << v4c << v4b << v4a << payload;
                QTest::addRow("%s v6 out %d", name, payload)
                    << protocol << v6a << v6b << v6c << v6d << payload;
                QTest::addRow("%s v6 back %d", name, payload)
                    << protocol << v6d << v6c << v6b << v6a << payload;
            }
            // Extreme words: carries in every direction of the update.
            QTest::addRow("%s v4 all ones to zeros", name)
                << protocol << QByteArray("255.255.255.255") << QByteArray("0.0.0.1")
                << QByteArray("0.0.0.0") << QByteArray("255.255.255.254") << 33;
            // The addresses stay as they are, so the ports alone change and the address part of
            // the update must add nothing.
            QTest::addRow("%s v6 unchanged", name) << protocol << v6a << v6b << v6a << v6b << 10;
        }
    }
    void readdressKeepsChecksums()
    {
        QFETCH(int, protocol);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, newFrom);
        QFETCH(QByteArray, newTo);
        QFETCH(int, payload);
        // Each row runs with three source ports. 0xffff to 0 and 0 to 0xffff are the largest
        // changes a 16-bit word can make, in both directions.
        for (const auto& [sourcePort, newSourcePort] :
             { std::pair<uint16_t, uint16_t> { 51000, 1024 }, { 0xffff, 0 }, { 0, 0xffff } }) {
            Bytes packet
                = makePacket(static_cast<uint8_t>(protocol), at(from.constData(), sourcePort),
                             at(to.constData(), 443), static_cast<size_t>(payload));
            // Checks makePacket first, so that a failure after the rewrite can be put down to
            // readdress.
            QVERIFY(checksumsHold(packet));
            const Bytes before = packet;
            const IpEndpoint source = at(newFrom.constData(), newSourcePort);
            const IpEndpoint destination = at(newTo.constData(), 36000);
            // The argument parsed(packet) is evaluated before the call, so readdress gets the
            // description of the packet as it was while it changes the bytes in place.
            PacketRewrite::readdress(packet.data(), parsed(packet), source, destination);
            QVERIFY(checksumsHold(packet));
            // Parsed again from the changed bytes; this also shows that the result is still a
            // packet the program accepts.
            const IpPacket after = parsed(packet);
            QCOMPARE(after.source, source);
            QCOMPARE(after.destination, destination);
            // Nothing else moved: the payload is the same.
            const size_t payloadAt = packet.size() - static_cast<size_t>(payload);
            QVERIFY(std::equal(packet.begin() + static_cast<long>(payloadAt), packet.end(),
                               before.begin() + static_cast<long>(payloadAt)));
        }
    }

    void udpWithoutChecksumStaysWithout()
    {
        Bytes packet = makePacket(17, at("192.0.2.1", 5000), at("192.0.2.2", 53), 20, 0, false);
        PacketRewrite::readdress(packet.data(), parsed(packet), at("198.18.0.2", 1),
                                 at("198.18.0.1", 2));
        // The bytes are compared directly because checksumsHold would also pass a correct checksum
        // that had been filled in. Adjusting the zero as if it were a sum would leave a value that
        // the receiver checks and finds wrong.
        QCOMPARE(packet[20 + 6], uint8_t(0));
        QCOMPARE(packet[20 + 7], uint8_t(0));
        QVERIFY(checksumsHold(packet));
    }

    void udpReplyIsBuilt_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("payload");
        // 1473 is one byte more than fits a 1500-byte IPv4 packet (1500 - 28 = 1472), and 60000
        // comes near the limit of the 16-bit length; neither may be refused or split.
        for (const int payload : { 0, 1, 512, 1473, 60000 }) {
            QTest::addRow("v4 %d", payload)
                << QByteArray("203.0.113.5") << QByteArray("198.18.0.1") << payload;
            QTest::addRow("v6 %d", payload)
                << QByteArray("2001:db8::5") << QByteArray("fdfe:dcba:9876::1") << payload;
        }
    }
    void udpReplyIsBuilt()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, payload);
        Bytes data(static_cast<size_t>(payload));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i ^ 0x5a);
        Bytes packet(70000);
        const IpEndpoint source = at(from.constData(), 53);
        const IpEndpoint destination = at(to.constData(), 40000);
        const size_t size = PacketRewrite::buildUdp(packet.data(), packet.size(), source,
                                                    destination, data.data(), data.size());
        // 20 + 8 bytes of headers for IPv4 and 40 + 8 for IPv6, then the data.
        QCOMPARE(size, (source.family == Family::V4 ? 28u : 48u) + data.size());
        // The buffer is cut to the packet because checksumsHold and parsed take the vector's size
        // as the packet's length.
        packet.resize(size);
        QVERIFY(checksumsHold(packet));
        const IpPacket reply = parsed(packet);
        QCOMPARE(reply.protocol, IpPacket::kUdp);
        QCOMPARE(reply.source, source);
        QCOMPARE(reply.destination, destination);
        QCOMPARE(reply.udpPayloadLength(), data.size());
        QVERIFY(std::equal(data.begin(), data.end(),
                           packet.begin() + static_cast<long>(reply.udpPayloadOffset())));
    }

    void udpReplyThatCannotBeOnePacket()
    {
        // 65508 + 28 is 65536, one more than the IPv4 total length can hold. The buffer of 70000
        // would have room, so it is the length field that forces the refusal.
        Bytes data(65508);
        Bytes packet(70000);
        QCOMPARE(PacketRewrite::buildUdp(packet.data(), packet.size(), at("192.0.2.1", 1),
                                         at("192.0.2.2", 2), data.data(), data.size()),
                 size_t(0));
        // The data alone would fill the 100 bytes of room; with its headers the packet needs 128.
        QCOMPARE(PacketRewrite::buildUdp(packet.data(), 100, at("192.0.2.1", 1), at("192.0.2.2", 2),
                                         data.data(), 100),
                 size_t(0));
        // An IPv4 source with an IPv6 destination fits neither header layout.
        QCOMPARE(PacketRewrite::buildUdp(packet.data(), packet.size(), at("192.0.2.1", 1),
                                         at("2001:db8::2", 2), data.data(), 10),
                 size_t(0));
    }

    void packetsNotCarried()
    {
        Bytes fragment = makePacket(17, at("192.0.2.1", 1), at("192.0.2.2", 2), 100);
        fragment[6] = 0x20; // more fragments
        QVERIFY(!IpPacket::parse(fragment.data(), fragment.size()));
        Bytes truncated = makePacket(6, at("192.0.2.1", 1), at("192.0.2.2", 2), 100);
        // One byte fewer than the header's total length promises.
        QVERIFY(!IpPacket::parse(truncated.data(), truncated.size() - 1));
        Bytes gre = makePacket(6, at("2001:db8::1", 1), at("2001:db8::2", 2), 0);
        // Byte 6 is the IPv6 next header; 47 is neither TCP, UDP nor ICMPv6.
        gre[6] = 47;
        QVERIFY(!IpPacket::parse(gre.data(), gre.size()));
        // ICMP of the other family's number is not ICMP.
        Bytes crossed = makeIcmp(at("192.0.2.1", 0), at("192.0.2.2", 0), 8, 10);
        crossed[9] = 58;
        QVERIFY(!IpPacket::parse(crossed.data(), crossed.size()));
        Bytes badUdpLength = makePacket(17, at("192.0.2.1", 1), at("192.0.2.2", 2), 10);
        // Byte 25 is the low byte of the UDP length (20 + 5). It now claims 200 bytes where 18 are
        // present.
        badUdpLength[25] = 200;
        QVERIFY(!IpPacket::parse(badUdpLength.data(), badUdpLength.size()));
        Bytes version5 = makePacket(6, at("192.0.2.1", 1), at("192.0.2.2", 2), 0);
        // The header length in the low four bits is still valid; only the version is wrong.
        version5[0] = 0x55;
        QVERIFY(!IpPacket::parse(version5.data(), version5.size()));
    }

    // An application's flow through the packet thread and back: the SYN is
    // turned to the listener from the fake peer, the listener's answer back
    // to the application as if from the destination, and both still sum.
    void flowTurnsAroundThroughTheListener_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("v4") << 4;
        QTest::newRow("v6") << 6;
    }
    void flowTurnsAroundThroughTheListener()
    {
        QFETCH(int, family);
        const Family f = family == 4 ? Family::V4 : Family::V6;
        const IpEndpoint app = TunnelAddresses::local(f, 45000);
        const IpEndpoint server = f == Family::V4 ? at("203.0.113.9", 443) : at("2001:db8::9", 443);
        FlowTable flows;
        UdpQueue datagrams;
        PacketPump pump(-1, 65520, flows, datagrams, 31000, 31006);
        // The pump is given one listener port for each family, 31000 for IPv4 and 31006 for IPv6.
        // They differ, so a mix-up of the two would show in the destination checked below.
        const uint16_t listenPort = f == Family::V4 ? 31000 : 31006;

        // Data before any SYN belongs to no flow: it is answered with a reset.
        Bytes stray = makePacket(6, app, server, 10, 0x18);
        QCOMPARE(pump.handle(stray.data(), stray.size()), PacketPump::Verdict::Answered);
        // The refused data must not leave a session behind; otherwise the SYN that follows would
        // not be the first of its flow.
        QCOMPARE(flows.sessionCount(), size_t(0));

        Bytes syn = makePacket(6, app, server, 0, 0x02);
        QCOMPARE(pump.handle(syn.data(), syn.size()), PacketPump::Verdict::WriteBack);
        QVERIFY(checksumsHold(syn));
        const IpPacket turned = parsed(syn);
        // handle() rewrites the packet in place. The destination is now the listener, and the
        // source is the peer address with the session number as its port, which is how the
        // listener's answer finds its way back to the flow.
        QCOMPARE(turned.destination, TunnelAddresses::local(f, listenPort));
        QCOMPARE(turned.source.address, TunnelAddresses::peer(f).address);
        const uint16_t session = turned.source.port;

        // A retransmitted SYN keeps its session.
        Bytes again = makePacket(6, app, server, 0, 0x02);
        // The same flow must give the same port; a second session would split one connection in
        // two at the listener.
        pump.handle(again.data(), again.size());
        QCOMPARE(parsed(again).source.port, session);

        // Stands in for the listener's SYN-ACK: it goes to the peer address at the session's port,
        // the source that the listener saw.
        Bytes answer = makePacket(6, TunnelAddresses::local(f, listenPort),
                                  TunnelAddresses::peer(f, session), 0, 0x12);
        QCOMPARE(pump.handle(answer.data(), answer.size()), PacketPump::Verdict::WriteBack);
        QVERIFY(checksumsHold(answer));
        // The application must see the server it called, not the listener or the peer, or its
        // connection would not match the answer.
        QCOMPARE(parsed(answer).source, server);
        QCOMPARE(parsed(answer).destination, app);

        // Accepting takes the session number, seen as the port of the connection, and gives the
        // original destination, which the rewritten packet no longer carries.
        const auto accepted = flows.accept(session);
        QVERIFY(accepted);
        QCOMPARE(accepted->destination, server);
        QVERIFY(!flows.accept(session)); // once

        // Answers to a session nobody holds go nowhere.
        Bytes unknown = makePacket(6, TunnelAddresses::local(f, listenPort),
                                   TunnelAddresses::peer(f, static_cast<uint16_t>(session + 1)), 0);
        QCOMPARE(pump.handle(unknown.data(), unknown.size()), PacketPump::Verdict::Dropped);

        Bytes udp = makePacket(17, app, server, 30);
        QCOMPARE(pump.handle(udp.data(), udp.size()), PacketPump::Verdict::Queued);
        // Exactly one entry also shows that none of the TCP packets above were put in the datagram
        // queue.
        const auto queued = datagrams.take();
        QCOMPARE(queued.size(), size_t(1));
        QCOMPARE(queued[0].source, app);
        QCOMPARE(queued[0].destination, server);
        QCOMPARE(queued[0].payload.size(), size_t(30));

        // Group traffic, IPv4 or IPv6, is dropped and not queued, although it is UDP like the
        // packet before it.
        Bytes multicast = makePacket(
            17, app, f == Family::V4 ? at("224.0.0.251", 5353) : at("ff02::fb", 5353), 30);
        QCOMPARE(pump.handle(multicast.data(), multicast.size()), PacketPump::Verdict::Dropped);
    }

    // What ping and traceroute meet: "prohibited" from the address they
    // asked, quoting their packet as RFC 792 (IPv4 header and 8 bytes) and
    // RFC 4443 (as much as fits in 1280 bytes) ask, with sums a kernel takes.
    void prohibitedAnswer_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("payload");
        QTest::addColumn<int>("ipOptions");
        QTest::addColumn<int>("quoted");
        // 20 bytes of IPv4 header and 8 of the message are quoted; with 8 bytes of options the
        // header is 28, which gives the 36 of the next row.
        QTest::newRow("v4 echo") << 4 << 56 << 0 << 28;
        QTest::newRow("v4 with options") << 4 << 56 << 8 << 36;
        // Without a payload the echo is just its headers, 20 + 8 = 28 bytes, so it is quoted
        // whole.
        QTest::newRow("v4 shorter than 8") << 4 << 0 << 0 << 28;
        QTest::newRow("v4 odd large") << 4 << 1471 << 0 << 28;
        QTest::newRow("v6 echo") << 6 << 56 << 0 << 104;
        QTest::newRow("v6 odd") << 6 << 57 << 0 << 105;
        // The answer's own headers take 40 + 8 = 48 bytes, which leaves 1280 - 48 = 1232 for the
        // quote. This echo is 40 + 8 + 1184 = 1232 bytes; the next one is 1500 and is cut.
        QTest::newRow("v6 exactly fits") << 6 << 1184 << 0 << 1232;
        QTest::newRow("v6 cut at 1280") << 6 << 1452 << 0 << 1232;
    }
    void prohibitedAnswer()
    {
        QFETCH(int, family);
        QFETCH(int, payload);
        QFETCH(int, ipOptions);
        QFETCH(int, quoted);
        const bool v4 = family == 4;
        // ICMP has no ports, so these are zero and only the addresses are compared below.
        const IpEndpoint app = v4 ? at("192.0.2.2", 0) : at("2001:db8:1::2", 0);
        const IpEndpoint asked = v4 ? at("203.0.113.80", 0) : at("2001:db8:2::80", 0);
        const Bytes echo = makeIcmp(app, asked, v4 ? 8 : 128, static_cast<size_t>(payload),
                                    static_cast<size_t>(ipOptions));
        Bytes answer(PacketRewrite::kMaxProhibitedLength);
        const size_t length = PacketRewrite::buildProhibited(answer.data(), answer.size(),
                                                             echo.data(), parsed(echo));
        const size_t header = v4 ? 20 : 40;
        QCOMPARE(length, header + 8 + static_cast<size_t>(quoted));
        QVERIFY(length <= 1280);
        answer.resize(length);
        QVERIFY(checksumsHold(answer));
        const IpPacket reply = parsed(answer);
        QCOMPARE(reply.protocol, uint8_t(v4 ? 1 : 58));
        QCOMPARE(reply.source.address, asked.address);
        QCOMPARE(reply.destination.address, app.address);
        QCOMPARE(reply.length, length);
        // IPv4 type 3 with code 13 and ICMPv6 type 1 with code 1 both say that communication is
        // administratively prohibited.
        QCOMPARE(answer[header], uint8_t(v4 ? 3 : 1));
        QCOMPARE(answer[header + 1], uint8_t(v4 ? 13 : 1));
        // The four bytes after the checksum are unused in these messages and must be zero.
        QCOMPARE(Bytes(answer.begin() + static_cast<long>(header) + 4,
                       answer.begin() + static_cast<long>(header) + 8),
                 Bytes(4, 0));
        // The quote starts at the first byte of the echo's IP header, not at its ICMP message, so
        // that the sender can match the error to what it sent.
        QCOMPARE(Bytes(answer.begin() + static_cast<long>(header) + 8, answer.end()),
                 Bytes(echo.begin(), echo.begin() + quoted));
        // Too small a buffer: nothing, never a cut answer.
        QCOMPARE(
            PacketRewrite::buildProhibited(answer.data(), length - 1, echo.data(), parsed(echo)),
            size_t(0));
    }

    // Requests are answered; errors (never an error about an error),
    // neighbour and router discovery and packets of groups or of no source
    // are not.
    void pumpAnswersIcmp_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("answered");
        QTest::newRow("v4 echo") << "192.0.2.2"
                                 << "203.0.113.80" << 8 << true;
        QTest::newRow("v4 timestamp") << "192.0.2.2"
                                      << "203.0.113.80" << 13 << true;
        // The tunnel's own peer address gets the same answer as an outside one.
        QTest::newRow("v4 adapter peer") << "192.0.2.2"
                                         << "198.18.0.2" << 8 << true;
        QTest::newRow("v4 unreachable") << "192.0.2.2"
                                        << "203.0.113.80" << 3 << false;
        QTest::newRow("v4 source quench") << "192.0.2.2"
                                          << "203.0.113.80" << 4 << false;
        QTest::newRow("v4 redirect") << "192.0.2.2"
                                     << "203.0.113.80" << 5 << false;
        QTest::newRow("v4 time exceeded") << "192.0.2.2"
                                          << "203.0.113.80" << 11 << false;
        QTest::newRow("v4 parameter problem") << "192.0.2.2"
                                              << "203.0.113.80" << 12 << false;
        QTest::newRow("v4 broadcast") << "192.0.2.2"
                                      << "255.255.255.255" << 8 << false;
        QTest::newRow("v4 multicast") << "192.0.2.2"
                                      << "224.0.0.1" << 8 << false;
        // An unspecified source leaves no address to send an answer to; the IPv6 row at the end
        // tests the same.
        QTest::newRow("v4 no source") << "0.0.0.0"
                                      << "203.0.113.80" << 8 << false;
        QTest::newRow("v6 echo") << "2001:db8:1::2"
                                 << "2001:db8:2::80" << 128 << true;
        // In ICMPv6, types below 128 are errors and the rest are informational. 139 is
        // informational and answered, but the discovery types 133 to 137 are informational too, so
        // the type's range alone does not decide.
        QTest::newRow("v6 node information") << "2001:db8:1::2"
                                             << "2001:db8:2::80" << 139 << true;
        QTest::newRow("v6 unreachable") << "2001:db8:1::2"
                                        << "2001:db8:2::80" << 1 << false;
        QTest::newRow("v6 too big") << "2001:db8:1::2"
                                    << "2001:db8:2::80" << 2 << false;
        QTest::newRow("v6 time exceeded") << "2001:db8:1::2"
                                          << "2001:db8:2::80" << 3 << false;
        QTest::newRow("v6 router solicitation") << "fe80::1"
                                                << "fe80::2" << 133 << false;
        QTest::newRow("v6 neighbour solicitation") << "fe80::1"
                                                   << "fe80::2" << 135 << false;
        QTest::newRow("v6 neighbour advertisement") << "fe80::1"
                                                    << "fe80::2" << 136 << false;
        QTest::newRow("v6 redirect") << "fe80::1"
                                     << "fe80::2" << 137 << false;
        QTest::newRow("v6 multicast") << "2001:db8:1::2"
                                      << "ff02::1" << 128 << false;
        QTest::newRow("v6 no source") << "::"
                                      << "2001:db8:2::80" << 128 << false;
    }
    void pumpAnswersIcmp()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(int, type);
        QFETCH(bool, answered);
        FlowTable flows;
        UdpQueue datagrams;
        PacketPump pump(-1, 65520, flows, datagrams, 31000, 31006);
        // The temporaries from toLatin1() live until the end of this whole expression, so the
        // pointers stay valid while at() parses them.
        Bytes packet
            = makeIcmp(at(source.toLatin1().constData(), 0),
                       at(destination.toLatin1().constData(), 0), static_cast<uint8_t>(type), 16);
        const Bytes sent = packet;
        // The two outcomes must be told apart: a request that gets an answer is Answered, and the
        // others are Dropped without one.
        QCOMPARE(pump.handle(packet.data(), packet.size()),
                 answered ? PacketPump::Verdict::Answered : PacketPump::Verdict::Dropped);
        QCOMPARE(packet, sent); // nothing of it goes on
        QVERIFY(datagrams.take().empty());
        QCOMPARE(flows.sessionCount(), size_t(0));
        if (answered) {
            // The answer is read from the pump's own reply(), not from the packet passed in, which
            // has just been shown to be unchanged.
            const Bytes reply(pump.reply(), pump.reply() + pump.replyLength());
            QVERIFY(checksumsHold(reply));
            QCOMPARE(parsed(reply).source.address, parsed(sent).destination.address);
        }
    }

    // A flood of pings gets a second's worth of answers, then one per
    // 1/rate s, and a pause does not bank more than a second's worth.
    void icmpAnswersAreRateLimited()
    {
        using namespace std::chrono_literals;
        FlowTable flows;
        UdpQueue datagrams;
        PacketPump pump(-1, 65520, flows, datagrams, 31000, 31006);
        const Bytes echo = makeIcmp(at("192.0.2.2", 0), at("203.0.113.80", 0), 8, 56);
        // Each call gets a fresh copy, since handle() takes a writable packet. The time is passed
        // in, so the limit is tested without waiting.
        const auto answeredOf = [&](int count, PacketPump::Clock::time_point now) {
            int answered = 0;
            for (int i = 0; i < count; ++i) {
                Bytes packet = echo;
                answered += pump.handle(packet.data(), packet.size(), now)
                        == PacketPump::Verdict::Answered
                    ? 1
                    : 0;
            }
            return answered;
        };
        const int rate = PacketPump::kIcmpAnswersPerSecond;
        const auto start = PacketPump::Clock::now();
        // A new pump starts with a full second's worth: of five times the rate, exactly the rate
        // is answered.
        QCOMPARE(answeredOf(5 * rate, start), rate);
        QCOMPARE(answeredOf(10, start + 1ms), 0);
        // 1000ms / rate rounds down to whole milliseconds; the extra one makes sure that a full
        // answer has been earned.
        QCOMPARE(answeredOf(10, start + 1000ms / rate + 1ms), 1);
        // Half a second has earned rate / 2 answers since the start, and one was spent in the step
        // before. At a rate of 100, say, that makes 50 - 1 = 49.
        QCOMPARE(answeredOf(rate, start + 500ms), rate / 2 - 1);
        // An hour would earn 3600 times the rate if unused answers piled up without limit.
        QCOMPARE(answeredOf(5 * rate, start + 1h), rate);
    }

    // The sweep frees every session past its deadline, whatever the order
    // they were made, refreshed and closed in, more at once than one batch
    // of the lock, and nothing else.
    void sweepFreesWhatIsDue()
    {
        using namespace std::chrono_literals;
        FlowTable flows;
        const auto start = FlowTable::Clock::now();
        const IpEndpoint server = at("203.0.113.80", 443);
        // What the test expects of one session, worked out apart from the table so that the two
        // can be compared.
        struct Made
        {
            uint16_t port;
            FlowTable::Clock::time_point deadline; // max(): none
        };
        std::vector<Made> made;
        const auto open = [&](int i, FlowTable::Clock::time_point when) {
            // The port 10000 + i is different for each i, so each i is a flow of its own, and
            // calling again with the same i meets the same flow. The address repeats after 200.
            const std::string source = "192.0.2." + std::to_string(i % 200 + 1);
            const IpEndpoint app
                = *IpEndpoint::parse(source.c_str(), static_cast<uint16_t>(10000 + i));
            const auto port = flows.outbound(app, server, true, when);
            if (!port)
                qFatal("no session");
            return std::pair(app, *port);
        };
        // Sessions open one millisecond apart, and the four kinds alternate, 1500 of each, so that
        // sessions with near and far deadlines lie mixed together.
        for (int i = 0; i < 6000; ++i) {
            const auto opened = start + std::chrono::milliseconds(i);
            const auto [app, port] = open(i, opened);
            switch (i % 4) {
            case 0: // never accepted
                made.push_back({ port, opened + FlowTable::kUnacceptedLife });
                break;
            case 1: // its SYN sent again later: a later deadline
                // The deadline is noted ahead of the event: the second SYN is sent only in the
                // loop below, once all 6000 sessions are open.
                made.push_back({ port, opened + 10s + FlowTable::kUnacceptedLife });
                break;
            case 2: // relayed, then closed
                QVERIFY(flows.accept(port));
                flows.finish(port, opened + 5s);
                made.push_back({ port, opened + 5s + FlowTable::kClosingLife });
                break;
            default: // still relayed
                QVERIFY(flows.accept(port));
                made.push_back({ port, FlowTable::Clock::time_point::max() });
            }
        }
        // Repeats the SYN of the i % 4 == 1 flows, 10 s after each was opened. The deadline must
        // move on within the existing session, whose port was recorded above.
        for (int i = 1; i < 6000; i += 4)
            open(i, start + std::chrono::milliseconds(i) + 10s);
        // The times ascend, since a freed session does not come back.
        for (const auto checkpoint : { 29s, 31s, 33s, 40s, 45s, 66s, 7200s }) {
            const auto now = start + checkpoint;
            flows.expire(now);
            size_t alive = 0;
            for (const Made& session : made) {
                // A deadline equal to now already counts as due. max() lies beyond each
                // checkpoint, so relayed sessions never are.
                const bool due = session.deadline <= now;
                // A session must be found exactly when it is not due; presence equal to due is the
                // error, in either direction.
                if (flows.inbound(session.port).has_value() == due)
                    QFAIL(qPrintable(QStringLiteral("session %1 at %2 s: %3")
                                         .arg(session.port)
                                         .arg(checkpoint.count())
                                         .arg(due ? QStringLiteral("kept though due")
                                                  : QStringLiteral("freed before its time"))));
                alive += due ? 0 : 1;
            }
            // The count is compared too, so that an entry that lookups no longer find but the
            // table still holds would show.
            QCOMPARE(flows.sessionCount(), alive);
        }
        // Of the 6000, only the quarter still being relayed is left.
        QCOMPARE(flows.sessionCount(), size_t(1500));
    }

    void sessionsLiveAndEnd()
    {
        using namespace std::chrono_literals;
        FlowTable flows(60000);
        const auto start = FlowTable::Clock::now();
        const IpEndpoint app = at("198.18.0.1", 40000);
        const IpEndpoint server = at("192.0.2.80", 80);
        const auto first = flows.outbound(app, server, true, start);
        QVERIFY(first);
        // The third argument tells whether the packet may open a session. Without it, an unknown
        // flow gets none, as with the stray data in the pump test.
        QVERIFY(!flows.outbound(app, at("192.0.2.80", 81), false, start));
        // The same application port with another destination port is a different flow, so it needs
        // its own session number.
        const auto other = flows.outbound(app, at("192.0.2.80", 81), true, start);
        QVERIFY(other && *other != *first);

        // An unaccepted SYN is forgotten after its time.
        flows.expire(start + FlowTable::kUnacceptedLife + 1s);
        QCOMPARE(flows.sessionCount(), size_t(0));
        QVERIFY(!flows.inbound(*first));

        // The flow was forgotten, so this opens it anew, again with start as its time.
        const auto session = flows.outbound(app, server, true, start);
        QVERIFY(flows.accept(*session));
        flows.expire(start + 1h); // a relayed session has no deadline
        QVERIFY(flows.inbound(*session));
        // Closing gives the relayed session a deadline again, kClosingLife after the time passed
        // in.
        flows.finish(*session, start);
        // The closing handshake still passes, data of the flow too...
        QCOMPARE(flows.outbound(app, server, false, start), session);
        // ...but the application's new connection from the same port gets
        // a session of its own.
        const auto reused = flows.outbound(app, server, true, start);
        QVERIFY(reused && *reused != *session);
        // For a while both sessions of the same address pair exist, and the new one must not push
        // out the old, whose handshake is still finishing.
        QVERIFY(flows.inbound(*session));
        flows.expire(start + FlowTable::kClosingLife + 1s);
        QVERIFY(!flows.inbound(*session));
        // The reused session was never accepted, so it ends too. This relies on kUnacceptedLife
        // being no longer than kClosingLife plus the extra second.
        QVERIFY(!flows.inbound(*reused));
    }
};

// The tests use no event loop, so main() is made without an application object. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(PacketRewriteTest)
#include "tst_packet_rewrite.moc"
