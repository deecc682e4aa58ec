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
#include <vector>

using namespace kvt;

namespace {

using Bytes = std::vector<uint8_t>;
using Family = IpEndpoint::Family;

IpEndpoint at(const char* address, uint16_t port)
{
    return *IpEndpoint::parse(address, port);
}

// One's complement sum the slow, obvious way.
uint32_t sumOf(const uint8_t* data, size_t length, uint32_t sum = 0)
{
    for (size_t i = 0; i < length; ++i)
        sum += (i % 2 == 0) ? static_cast<uint32_t>(data[i]) << 8 : data[i];
    return sum;
}

uint16_t folded(uint32_t sum)
{
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

size_t headerLength(const Bytes& packet)
{
    return (packet[0] >> 4) == 4 ? static_cast<size_t>(packet[0] & 0x0f) * 4 : 40;
}

// Whether a receiver would take the packet: the IPv4 header and the
// transport (with its pseudo header) each sum to all ones. An IPv4 UDP
// checksum of zero means none was sent.
bool checksumsHold(const Bytes& packet)
{
    const bool v4 = (packet[0] >> 4) == 4;
    const size_t header = headerLength(packet);
    if (v4 && folded(sumOf(packet.data(), header)) != 0xffff)
        return false;
    const uint8_t protocol = v4 ? packet[9] : packet[6];
    const size_t transport = packet.size() - header;
    const uint8_t* l4 = packet.data() + header;
    if (protocol == 17 && v4 && l4[6] == 0 && l4[7] == 0)
        return true;
    const size_t addressSize = v4 ? 4 : 16;
    uint32_t sum = sumOf(packet.data() + (v4 ? 12 : 8), 2 * addressSize);
    sum += protocol + static_cast<uint32_t>(transport);
    return folded(sumOf(l4, transport, sum)) == 0xffff;
}

// A packet with correct checksums, made by hand.
Bytes makePacket(uint8_t protocol, const IpEndpoint& source, const IpEndpoint& destination,
                 size_t payloadLength, uint8_t tcpFlags = 0x18, bool udpChecksum = true)
{
    const bool v4 = source.family == Family::V4;
    const size_t header = v4 ? 20 : 40;
    const size_t transportHeader = protocol == 6 ? 20 : 8;
    Bytes packet(header + transportHeader + payloadLength);
    for (size_t i = 0; i < payloadLength; ++i)
        packet[header + transportHeader + i] = static_cast<uint8_t>(i * 7 + 3);
    const size_t total = packet.size();
    if (v4) {
        packet[0] = 0x45;
        packet[2] = static_cast<uint8_t>(total >> 8);
        packet[3] = static_cast<uint8_t>(total);
        packet[6] = 0x40;
        packet[8] = 64;
        packet[9] = protocol;
        std::memcpy(&packet[12], source.address.data(), 4);
        std::memcpy(&packet[16], destination.address.data(), 4);
    } else {
        packet[0] = 0x60;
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
        l4[12] = 5 << 4;
        l4[13] = tcpFlags;
        l4[14] = 0xff;
        checksumAt = 16;
    } else {
        l4[4] = static_cast<uint8_t>(transport >> 8);
        l4[5] = static_cast<uint8_t>(transport);
        checksumAt = 6;
    }
    if (v4) {
        const uint16_t headerSum = static_cast<uint16_t>(~folded(sumOf(packet.data(), 20)));
        packet[10] = static_cast<uint8_t>(headerSum >> 8);
        packet[11] = static_cast<uint8_t>(headerSum);
    }
    if (protocol == 6 || udpChecksum || !v4) {
        uint32_t sum = sumOf(packet.data() + (v4 ? 12 : 8), v4 ? 8 : 32);
        sum += protocol + static_cast<uint32_t>(transport);
        uint16_t checksum = static_cast<uint16_t>(~folded(sumOf(l4, transport, sum)));
        if (protocol == 17 && checksum == 0)
            checksum = 0xffff;
        l4[checksumAt] = static_cast<uint8_t>(checksum >> 8);
        l4[checksumAt + 1] = static_cast<uint8_t>(checksum);
    }
    return packet;
}

IpPacket parsed(const Bytes& packet)
{
    const auto result = IpPacket::parse(packet.data(), packet.size());
    if (!result)
        qFatal("the test's own packet does not parse");
    return *result;
}

} // namespace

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
        for (const auto& [sourcePort, newSourcePort] :
             { std::pair<uint16_t, uint16_t> { 51000, 1024 }, { 0xffff, 0 }, { 0, 0xffff } }) {
            Bytes packet
                = makePacket(static_cast<uint8_t>(protocol), at(from.constData(), sourcePort),
                             at(to.constData(), 443), static_cast<size_t>(payload));
            QVERIFY(checksumsHold(packet));
            const Bytes before = packet;
            const IpEndpoint source = at(newFrom.constData(), newSourcePort);
            const IpEndpoint destination = at(newTo.constData(), 36000);
            PacketRewrite::readdress(packet.data(), parsed(packet), source, destination);
            QVERIFY(checksumsHold(packet));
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
        QCOMPARE(packet[20 + 6], uint8_t(0));
        QCOMPARE(packet[20 + 7], uint8_t(0));
        QVERIFY(checksumsHold(packet));
    }

    void udpReplyIsBuilt_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("payload");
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
        QCOMPARE(size, (source.family == Family::V4 ? 28u : 48u) + data.size());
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
        Bytes data(65508);
        Bytes packet(70000);
        QCOMPARE(PacketRewrite::buildUdp(packet.data(), packet.size(), at("192.0.2.1", 1),
                                         at("192.0.2.2", 2), data.data(), data.size()),
                 size_t(0));
        QCOMPARE(PacketRewrite::buildUdp(packet.data(), 100, at("192.0.2.1", 1), at("192.0.2.2", 2),
                                         data.data(), 100),
                 size_t(0));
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
        QVERIFY(!IpPacket::parse(truncated.data(), truncated.size() - 1));
        Bytes icmp = makePacket(6, at("2001:db8::1", 1), at("2001:db8::2", 2), 0);
        icmp[6] = 58;
        QVERIFY(!IpPacket::parse(icmp.data(), icmp.size()));
        Bytes badUdpLength = makePacket(17, at("192.0.2.1", 1), at("192.0.2.2", 2), 10);
        badUdpLength[25] = 200;
        QVERIFY(!IpPacket::parse(badUdpLength.data(), badUdpLength.size()));
        Bytes version5 = makePacket(6, at("192.0.2.1", 1), at("192.0.2.2", 2), 0);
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
        const uint16_t listenPort = f == Family::V4 ? 31000 : 31006;

        // Data before any SYN belongs to no flow: it is answered with a reset.
        Bytes stray = makePacket(6, app, server, 10, 0x18);
        QCOMPARE(pump.handle(stray.data(), stray.size()), PacketPump::Verdict::Answered);
        QCOMPARE(flows.sessionCount(), size_t(0));

        Bytes syn = makePacket(6, app, server, 0, 0x02);
        QCOMPARE(pump.handle(syn.data(), syn.size()), PacketPump::Verdict::WriteBack);
        QVERIFY(checksumsHold(syn));
        const IpPacket turned = parsed(syn);
        QCOMPARE(turned.destination, TunnelAddresses::local(f, listenPort));
        QCOMPARE(turned.source.address, TunnelAddresses::peer(f).address);
        const uint16_t session = turned.source.port;

        // A retransmitted SYN keeps its session.
        Bytes again = makePacket(6, app, server, 0, 0x02);
        pump.handle(again.data(), again.size());
        QCOMPARE(parsed(again).source.port, session);

        Bytes answer = makePacket(6, TunnelAddresses::local(f, listenPort),
                                  TunnelAddresses::peer(f, session), 0, 0x12);
        QCOMPARE(pump.handle(answer.data(), answer.size()), PacketPump::Verdict::WriteBack);
        QVERIFY(checksumsHold(answer));
        QCOMPARE(parsed(answer).source, server);
        QCOMPARE(parsed(answer).destination, app);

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
        const auto queued = datagrams.take();
        QCOMPARE(queued.size(), size_t(1));
        QCOMPARE(queued[0].source, app);
        QCOMPARE(queued[0].destination, server);
        QCOMPARE(queued[0].payload.size(), size_t(30));

        Bytes multicast = makePacket(
            17, app, f == Family::V4 ? at("224.0.0.251", 5353) : at("ff02::fb", 5353), 30);
        QCOMPARE(pump.handle(multicast.data(), multicast.size()), PacketPump::Verdict::Dropped);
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
        QVERIFY(!flows.outbound(app, at("192.0.2.80", 81), false, start));
        const auto other = flows.outbound(app, at("192.0.2.80", 81), true, start);
        QVERIFY(other && *other != *first);

        // An unaccepted SYN is forgotten after its time.
        flows.expire(start + FlowTable::kUnacceptedLife + 1s);
        QCOMPARE(flows.sessionCount(), size_t(0));
        QVERIFY(!flows.inbound(*first));

        const auto session = flows.outbound(app, server, true, start);
        QVERIFY(flows.accept(*session));
        flows.expire(start + 1h); // a relayed session has no deadline
        QVERIFY(flows.inbound(*session));
        flows.finish(*session, start);
        // The closing handshake still passes, data of the flow too...
        QCOMPARE(flows.outbound(app, server, false, start), session);
        // ...but the application's new connection from the same port gets
        // a session of its own.
        const auto reused = flows.outbound(app, server, true, start);
        QVERIFY(reused && *reused != *session);
        QVERIFY(flows.inbound(*session));
        flows.expire(start + FlowTable::kClosingLife + 1s);
        QVERIFY(!flows.inbound(*session));
        QVERIFY(!flows.inbound(*reused));
    }
};

QTEST_APPLESS_MAIN(PacketRewriteTest)
#include "tst_packet_rewrite.moc"
