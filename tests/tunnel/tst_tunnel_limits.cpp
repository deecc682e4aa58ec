// What no local program can make the tunnel do: loop through the adapter's
// own subnets, hold every session, leave a connection hanging without a
// reset, have a DNS answer sent from a server it did not ask, or stand in
// for the core on its port.

#include "Checksum.h"
#include "FlowTable.h"
#include "IpPacket.h"
#include "ListenerOwner.h"
#include "PacketPump.h"
#include "PacketRewrite.h"
#include "RelayLoop.h"
#include "Socks5.h"
#include "TcpRelay.h"
#include "TunnelAddresses.h"
#include "UdpAssociation.h"
#include "UdpQueue.h"

#include <QTest>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvt;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;
using Family = IpEndpoint::Family;

IpEndpoint at(const char* address, uint16_t port = 0)
{
    return *IpEndpoint::parse(address, port);
}

uint32_t read32(const uint8_t* p)
{
    return static_cast<uint32_t>(Checksum::read16(p)) << 16 | Checksum::read16(p + 2);
}

void write32(uint8_t* p, uint32_t value)
{
    Checksum::write16(p, static_cast<uint16_t>(value >> 16));
    Checksum::write16(p + 2, static_cast<uint16_t>(value));
}

// The transport's sum over its pseudo header holds (and the IPv4 header's).
bool checksumsHold(const uint8_t* packet, size_t size)
{
    const auto parsed = IpPacket::parse(packet, size);
    if (!parsed)
        return false;
    const bool v4 = parsed->family == Family::V4;
    if (v4 && Checksum::fold(Checksum::add(packet, 20)) != 0xffff)
        return false;
    const size_t transport = parsed->length - parsed->headerLength;
    uint32_t sum = Checksum::add(packet + (v4 ? 12 : 8), v4 ? 8 : 32);
    sum += parsed->protocol + static_cast<uint32_t>(transport);
    return Checksum::fold(Checksum::add(packet + parsed->headerLength, transport, sum)) == 0xffff;
}

// A TCP segment with the given flags, sequence, acknowledgement and
// payload length, checksums right.
Bytes tcpSegment(const IpEndpoint& source, const IpEndpoint& destination, uint8_t flags,
                 uint32_t sequence = 1000, uint32_t acknowledged = 0, size_t payload = 0)
{
    const bool v4 = source.family == Family::V4;
    const size_t header = v4 ? 20 : 40;
    Bytes packet(header + 20 + payload, 0);
    // Built as UDP for the IP header, then turned into TCP.
    Bytes body(payload, 0x5a);
    Bytes udp(header + 8 + payload + 12);
    PacketRewrite::buildUdp(udp.data(), udp.size(), source, destination, body.data(), 0);
    std::memcpy(packet.data(), udp.data(), header);
    if (v4) {
        packet[9] = IpPacket::kTcp;
        Checksum::write16(&packet[2], static_cast<uint16_t>(packet.size()));
        packet[10] = packet[11] = 0;
        Checksum::write16(&packet[10], Checksum::finish(Checksum::add(packet.data(), 20)));
    } else {
        packet[6] = IpPacket::kTcp;
        Checksum::write16(&packet[4], static_cast<uint16_t>(20 + payload));
    }
    uint8_t* tcp = &packet[header];
    Checksum::write16(tcp, source.port);
    Checksum::write16(tcp + 2, destination.port);
    write32(tcp + 4, sequence);
    write32(tcp + 8, acknowledged);
    tcp[12] = 5 << 4;
    tcp[13] = flags;
    tcp[14] = 0xff;
    std::memset(tcp + 20, 0x5a, payload);
    uint32_t sum = Checksum::add(packet.data() + (v4 ? 12 : 8), v4 ? 8 : 32);
    sum += IpPacket::kTcp + static_cast<uint32_t>(20 + payload);
    Checksum::write16(tcp + 16, Checksum::finish(Checksum::add(tcp, 20 + payload, sum)));
    return packet;
}

Bytes udpDatagram(const IpEndpoint& source, const IpEndpoint& destination, const Bytes& payload)
{
    Bytes packet(payload.size() + 64);
    packet.resize(PacketRewrite::buildUdp(packet.data(), packet.size(), source, destination,
                                          payload.data(), payload.size()));
    return packet;
}

constexpr uint8_t kSyn = IpPacket::kTcpSyn;
constexpr uint8_t kAck = IpPacket::kTcpAck;
constexpr uint8_t kRst = IpPacket::kTcpRst;
constexpr uint8_t kFin = 0x01;
constexpr uint8_t kPsh = 0x08;

struct Pump
{
    FlowTable flows;
    UdpQueue datagrams;
    PacketPump pump { -1, 65520, flows, datagrams, 31000, 31006 };

    PacketPump::Verdict handle(Bytes packet) { return pump.handle(packet.data(), packet.size()); }
};

// A loopback TCP connection: both ends.
struct TcpPair
{
    int client = -1;
    int server = -1;
    TcpPair()
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address {};
        socklen_t length = at("127.0.0.1").toSockaddr(address);
        bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener, 1);
        length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
        server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        close(listener);
    }
    ~TcpPair()
    {
        for (const int fd : { client, server }) {
            if (fd >= 0)
                close(fd);
        }
    }
};

// The core's SOCKS5 port as far as a UDP association needs it: answers the
// opening with a bound UDP socket of its own, and lets the test read and
// answer each relayed datagram, holding answers until the test sends them.
struct FakeSocksUdp
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int control = -1;
    IpEndpoint tcpAddress;
    IpEndpoint udpAddress;
    sockaddr_storage client {};
    socklen_t clientLength = 0;

    FakeSocksUdp()
    {
        for (const int fd : { listener, udp }) {
            sockaddr_storage address {};
            const socklen_t length = at("127.0.0.1").toSockaddr(address);
            bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        }
        listen(listener, 1);
        tcpAddress = boundOf(listener);
        udpAddress = boundOf(udp);
    }
    ~FakeSocksUdp()
    {
        for (const int fd : { listener, udp, control }) {
            if (fd >= 0)
                close(fd);
        }
    }
    static IpEndpoint boundOf(int fd)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return *IpEndpoint::fromSockaddr(address);
    }
    // Takes the opening (greeting and request) and answers it.
    bool open()
    {
        control = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t opening[3 + 10];
        if (control < 0 || recv(control, opening, sizeof opening, MSG_WAITALL) != sizeof opening)
            return false;
        Bytes answer { 5, 0, 5, 0, 0, 1 };
        answer.insert(answer.end(), udpAddress.address.begin(), udpAddress.address.begin() + 4);
        answer.push_back(static_cast<uint8_t>(udpAddress.port >> 8));
        answer.push_back(static_cast<uint8_t>(udpAddress.port));
        return send(control, answer.data(), answer.size(), 0)
            == static_cast<ssize_t>(answer.size());
    }
    // The payload of the next relayed datagram (its SOCKS header removed).
    Bytes receive()
    {
        pollfd ready { udp, POLLIN, 0 };
        if (poll(&ready, 1, 5000) != 1)
            return {};
        uint8_t buffer[2048];
        clientLength = sizeof client;
        const ssize_t got = recvfrom(udp, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&client), &clientLength);
        const auto parsed = Socks5::parseUdp(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        if (!parsed)
            return {};
        return Bytes(buffer + parsed->payloadOffset, buffer + got);
    }
    void answer(const IpEndpoint& from, const Bytes& payload)
    {
        Bytes datagram = Socks5::udpHeader(from);
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&client),
               clientLength);
    }
};

// Runs the epoll set's events once, as the relay thread would.
void dispatch(int epoll, int timeoutMs)
{
    epoll_event events[16];
    const int count = epoll_wait(epoll, events, 16, timeoutMs);
    for (int i = 0; i < count; ++i)
        static_cast<EventTarget*>(events[i].data.ptr)->onEvents(events[i].events);
}

Bytes query(uint16_t id)
{
    Bytes payload(12, 0);
    Checksum::write16(payload.data(), id);
    return payload;
}

} // namespace

class TunnelLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    // The adapter's own subnets: a connection there would be relayed to the
    // core, which would dial it back into the adapter, and so on until
    // descriptors ran out. Only captured DNS to the peer passes.
    void adapterSubnetsDoNotLoop_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("carried");
        QTest::newRow("peer v4") << QStringLiteral("198.18.0.2") << 80 << false;
        QTest::newRow("peer v6") << QStringLiteral("fdfe:dcba:9876::2") << 443 << false;
        QTest::newRow("rest of the /30") << QStringLiteral("198.18.0.3") << 80 << false;
        QTest::newRow("rest of the /126") << QStringLiteral("fdfe:dcba:9876::") << 80 << false;
        QTest::newRow("captured DNS v4") << QStringLiteral("198.18.0.2") << 53 << true;
        QTest::newRow("captured DNS v6") << QStringLiteral("fdfe:dcba:9876::2") << 53 << true;
        QTest::newRow("DNS to the rest of the /30") << QStringLiteral("198.18.0.3") << 53 << false;
        QTest::newRow("next to the /30") << QStringLiteral("198.18.0.4") << 80 << true;
        QTest::newRow("next to the /126") << QStringLiteral("fdfe:dcba:9876::4") << 80 << true;
    }
    void adapterSubnetsDoNotLoop()
    {
        QFETCH(QString, destination);
        QFETCH(int, port);
        QFETCH(bool, carried);
        const IpEndpoint target
            = at(destination.toLatin1().constData(), static_cast<uint16_t>(port));
        const IpEndpoint app = TunnelAddresses::local(target.family, 40000);
        Pump pump;

        Bytes syn = tcpSegment(app, target, kSyn);
        const PacketPump::Verdict tcp = pump.pump.handle(syn.data(), syn.size());
        QCOMPARE(tcp, carried ? PacketPump::Verdict::WriteBack : PacketPump::Verdict::Answered);
        QCOMPARE(pump.flows.sessionCount(), size_t(carried ? 1 : 0));
        if (!carried) {
            // Refused at once, as a closed port would.
            const auto reset = IpPacket::parse(pump.pump.reply(), pump.pump.replyLength());
            QVERIFY(reset);
            QCOMPARE(reset->tcpFlags, uint8_t(kRst | kAck));
            QCOMPARE(reset->source, target);
            QCOMPARE(reset->destination, app);
        }

        const PacketPump::Verdict udp = pump.handle(udpDatagram(app, target, Bytes(20, 1)));
        QCOMPARE(udp, carried ? PacketPump::Verdict::Queued : PacketPump::Verdict::Dropped);
        QCOMPARE(pump.datagrams.take().size(), size_t(carried ? 1 : 0));
    }

    // The fake peer's address is ours: nothing that claims it is carried.
    void peerAsSourceIsDropped()
    {
        for (const Family family : { Family::V4, Family::V6 }) {
            const IpEndpoint server
                = family == Family::V4 ? at("203.0.113.9", 443) : at("2001:db8::9", 443);
            Pump pump;
            QCOMPARE(pump.handle(tcpSegment(TunnelAddresses::peer(family, 1234), server, kSyn)),
                     PacketPump::Verdict::Dropped);
            QCOMPARE(pump.handle(udpDatagram(TunnelAddresses::peer(family, 1234), server, { 1 })),
                     PacketPump::Verdict::Dropped);
            QCOMPARE(pump.flows.sessionCount(), size_t(0));
        }
    }

    // A segment of a flow kvt does not know (one from before the tunnel
    // came up) is answered with a reset the application's stack accepts,
    // instead of being retransmitted into silence for minutes.
    void unknownFlowsAreReset_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("payload");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("resetFlags");
        QTest::addColumn<uint>("resetSequence");
        QTest::addColumn<uint>("resetAcknowledged");
        // With an ACK: the reset takes the acknowledged number as its own.
        QTest::newRow("data v4") << 4 << int(kAck | kPsh) << 100 << true << int(kRst) << 7000u
                                 << 0u;
        QTest::newRow("data v6") << 6 << int(kAck | kPsh) << 100 << true << int(kRst) << 7000u
                                 << 0u;
        // Without: it acknowledges the segment, a FIN counting one.
        QTest::newRow("bare FIN") << 4 << int(kFin) << 10 << true << int(kRst | kAck) << 0u
                                  << 1011u;
        QTest::newRow("a reset is not answered")
            << 4 << int(kRst | kAck) << 0 << false << 0 << 0u << 0u;
    }
    void unknownFlowsAreReset()
    {
        QFETCH(int, family);
        QFETCH(int, flags);
        QFETCH(int, payload);
        QFETCH(bool, answered);
        QFETCH(int, resetFlags);
        QFETCH(uint, resetSequence);
        QFETCH(uint, resetAcknowledged);
        const Family f = family == 4 ? Family::V4 : Family::V6;
        const IpEndpoint app = TunnelAddresses::local(f, 45000);
        const IpEndpoint server = f == Family::V4 ? at("203.0.113.9", 443) : at("2001:db8::9", 443);
        Pump pump;
        const Bytes segment = tcpSegment(app, server, static_cast<uint8_t>(flags), 1000, 7000,
                                         static_cast<size_t>(payload));
        QCOMPARE(pump.handle(segment),
                 answered ? PacketPump::Verdict::Answered : PacketPump::Verdict::Dropped);
        if (!answered)
            return;
        const uint8_t* reset = pump.pump.reply();
        const auto parsed = IpPacket::parse(reset, pump.pump.replyLength());
        QVERIFY(parsed);
        QVERIFY(checksumsHold(reset, pump.pump.replyLength()));
        QCOMPARE(parsed->source, server);
        QCOMPARE(parsed->destination, app);
        QCOMPARE(int(parsed->tcpFlags), resetFlags);
        QCOMPARE(read32(reset + parsed->headerLength + 4), resetSequence);
        QCOMPARE(read32(reset + parsed->headerLength + 8), resetAcknowledged);
    }

    // One source's sessions are capped: a burst holding them all refuses
    // its own next SYN (with a reset), not another program's; a source at
    // its cap that has closing sessions sheds the one closing longest.
    void sessionsPerSource()
    {
        const auto start = FlowTable::Clock::now();
        FlowTable flows;
        const IpEndpoint burst = at("192.0.2.10");
        const IpEndpoint server = at("203.0.113.80", 80);
        std::vector<uint16_t> ports;
        for (size_t i = 0; i < FlowTable::kMaxSessionsPerSource; ++i) {
            IpEndpoint app = burst;
            app.port = static_cast<uint16_t>(10000 + i);
            const auto port
                = flows.outbound(app, server, true, start + std::chrono::milliseconds(i));
            QVERIFY(port && flows.accept(*port));
            ports.push_back(*port);
        }
        IpEndpoint next = burst;
        next.port = 60000;
        QVERIFY(!flows.outbound(next, server, true, start + 10s));
        QVERIFY(flows.outbound(at("198.18.0.1", 50000), server, true, start + 10s));

        // Two of the burst's end: the first to end makes way, the other stays.
        flows.finish(ports[7], start + 20s);
        flows.finish(ports[3], start + 21s);
        QVERIFY(flows.outbound(next, server, true, start + 22s));
        QVERIFY(!flows.inbound(ports[7]));
        QVERIFY(flows.inbound(ports[3]));
        QVERIFY(flows.inbound(ports[0])); // a relayed one is never shed
        QCOMPARE(flows.sessionCount(), FlowTable::kMaxSessionsPerSource + 1);
    }

    // When every session port is taken, the session closing longest makes
    // way; relayed ones never do, nor waiting ones (their SYN may have been
    // answered already).
    void sessionPortsRunOut()
    {
        const auto start = FlowTable::Clock::now();
        FlowTable flows(65530); // six ports
        const IpEndpoint server = at("192.0.2.1", 80);
        std::vector<uint16_t> ports;
        for (uint16_t p = 1; p <= 6; ++p) {
            const auto port = flows.outbound(at("198.18.0.1", p), server, true, start);
            QVERIFY(port);
            ports.push_back(*port);
        }
        QVERIFY(!flows.outbound(at("198.18.0.1", 7), server, true, start + 1s));
        for (const uint16_t port : ports)
            QVERIFY(flows.accept(port));
        QVERIFY(!flows.outbound(at("198.18.0.1", 7), server, true, start + 2s));

        flows.finish(ports[4], start + 3s);
        flows.finish(ports[1], start + 4s);
        const auto seventh = flows.outbound(at("198.18.0.1", 7), server, true, start + 5s);
        QCOMPARE(seventh, std::optional<uint16_t>(ports[4]));
        QCOMPARE(flows.inbound(ports[4])->application.port, uint16_t(7));
        QVERIFY(flows.inbound(ports[1])); // still closing
    }

    // A relayed connection silent past the limit is reset; one that is
    // merely quiet is not.
    void idleRelayIsReset()
    {
        TcpPair application;
        const int socksPort = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address {};
        socklen_t length = at("127.0.0.1").toSockaddr(address);
        QCOMPARE(bind(socksPort, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(listen(socksPort, 1), 0);
        length = sizeof address;
        getsockname(socksPort, reinterpret_cast<sockaddr*>(&address), &length);
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        std::vector<TcpRelay*> finished;
        {
            TcpRelay relay(epoll, application.server, 1234, finished);
            application.server = -1; // the relay's now
            QVERIFY(relay.start(*IpEndpoint::fromSockaddr(address), at("203.0.113.5", 80)));
            const auto now = TcpRelay::Clock::now();
            relay.endIfIdle(now + 1h);
            QVERIFY(!relay.done());
            relay.endIfIdle(now + TcpRelay::kIdleLimit + 1min);
            QVERIFY(relay.done());
            QCOMPARE(finished, std::vector<TcpRelay*> { &relay });
        }
        char byte = 0;
        QCOMPARE(recv(application.client, &byte, 1, 0), ssize_t(-1));
        QCOMPARE(errno, ECONNRESET);
        close(socksPort);
        close(epoll);
    }

    // Each DNS answer goes back from the server its query was sent to, also
    // with hundreds in flight and with one id asked of two servers; an
    // answer to nothing asked is not delivered from anyone.
    void dnsAnswersComeFromWhereAsked()
    {
        FakeSocksUdp core;
        int adapter[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, adapter), 0);
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        const IpEndpoint app = at("198.18.0.1", 41000);
        const IpEndpoint upstream = at("192.0.2.53", 53);
        const IpEndpoint servers[2] = { at("198.18.0.2", 53), at("198.51.100.53", 53) };
        {
            UdpAssociation association(epoll, adapter[0], app, upstream);
            QVERIFY(association.start(core.tcpAddress));
            const auto now = UdpAssociation::Clock::now();
            association.send(servers[0], query(1).data(), 12, now); // waits for the opening
            dispatch(epoll, 1000); // connected: the opening goes out
            QVERIFY(core.open());
            dispatch(epoll, 1000); // answered: what waited goes out
            QCOMPARE(core.receive(), query(1));

            // All asked before anything is answered.
            constexpr uint16_t kQueries = 400;
            std::vector<Bytes> asked { query(1) };
            for (uint16_t id = 2; id < kQueries; ++id) {
                association.send(servers[id % 2], query(id).data(), 12, now);
                asked.push_back(core.receive());
            }
            association.send(servers[1], query(1).data(), 12, now); // id 1 again, elsewhere
            asked.push_back(core.receive());
            QCOMPARE(asked.back(), query(1));

            std::vector<std::pair<uint16_t, IpEndpoint>> delivered;
            const auto collect = [&] {
                dispatch(epoll, 200);
                uint8_t packet[256];
                ssize_t got = 0;
                while ((got = recv(adapter[1], packet, sizeof packet, MSG_DONTWAIT)) > 0) {
                    const auto parsed = IpPacket::parse(packet, static_cast<size_t>(got));
                    if (parsed && parsed->destination == app)
                        delivered.emplace_back(
                            Checksum::read16(packet + parsed->udpPayloadOffset()), parsed->source);
                }
            };
            core.answer(upstream, query(9999)); // nobody asked
            for (size_t i = 0; i < asked.size(); ++i) {
                core.answer(upstream, asked[i]);
                if (i % 16 == 15)
                    collect();
            }
            collect();
            collect();
            QCOMPARE(delivered.size(), size_t(kQueries));
            QCOMPARE(delivered.front(), std::make_pair(uint16_t(1), servers[0]));
            for (size_t i = 1; i + 1 < delivered.size(); ++i) {
                const uint16_t id = delivered[i].first;
                QVERIFY2(delivered[i].second == servers[id % 2], std::to_string(id).c_str());
            }
            QCOMPARE(delivered.back(), std::make_pair(uint16_t(1), servers[1]));
        }
        close(adapter[0]);
        close(adapter[1]);
        close(epoll);
    }

    // One address's UDP sockets hold at most their share of associations
    // (each costs descriptors here and in the core): past it, its least
    // recently used one goes, and another address still gets its own.
    void associationsPerSource()
    {
        const int core = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address {};
        socklen_t length = at("127.0.0.1").toSockaddr(address);
        QCOMPARE(bind(core, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(listen(core, 1024), 0);
        length = sizeof address;
        getsockname(core, reinterpret_cast<sockaddr*>(&address), &length);
        const IpEndpoint socks = *IpEndpoint::fromSockaddr(address);

        int adapter[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, adapter), 0);
        FlowTable flows;
        UdpQueue datagrams;
        RelayLoop loop({ adapter[0], socks, socks, at("192.0.2.53", 53) }, flows, datagrams);
        const int stop = eventfd(0, EFD_CLOEXEC);
        std::thread relays([&] { loop.run(stop); });

        // Each UDP socket of the application is an association of its own;
        // the core never answers, so each stays as it was opened.
        const size_t total = RelayLoop::kMaxAssociationsPerSource + 44;
        const auto send = [&](const char* source, uint16_t port) {
            datagrams.push({ at(source, port), at("203.0.113.7", 5000), Bytes(100, 7) });
        };
        std::vector<int> opened;
        const auto acceptAll = [&](size_t wanted) {
            while (opened.size() < wanted) {
                pollfd ready { core, POLLIN, 0 };
                if (poll(&ready, 1, 5000) != 1)
                    return;
                opened.push_back(accept4(core, nullptr, nullptr, SOCK_CLOEXEC));
            }
        };
        for (uint16_t i = 0; i < total; ++i) {
            send("198.18.0.1", static_cast<uint16_t>(20000 + i));
            if (i % 32 == 31)
                acceptAll(i + 1); // the core's backlog is no part of this
        }
        acceptAll(total);
        send("192.0.2.20", 20000);
        acceptAll(total + 1);
        QCOMPARE(opened.size(), total + 1);

        // Ended: the opening read, then the end.
        const auto ended = [&] {
            size_t count = 0;
            for (const int fd : opened) {
                uint8_t scratch[64];
                ssize_t got = 0;
                while ((got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT)) > 0) { }
                count += got == 0 ? 1 : 0;
            }
            return count;
        };
        QTRY_COMPARE(ended(), size_t(44));
        const uint64_t one = 1;
        QCOMPARE(write(stop, &one, sizeof one), ssize_t(sizeof one));
        relays.join();
        for (const int fd : opened)
            close(fd);
        for (const int fd : { core, adapter[0], adapter[1], stop })
            close(fd);
    }

    // Who listens where kvt relays, from the kernel's table: every listener
    // a connection to 127.0.0.1:10808 could reach, whatever its form.
    void listenerOwners()
    {
        const std::string tcp
            = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
              "timeout inode\n"
              "   0: 0100007F:2A38 00000000:0000 0A 00000000:00000000 00:00000000 00000000   998  "
              "      0 101 1 0 100 0 0 10 0\n"
              "   1: 00000000:2A38 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  "
              "      0 102 1 0 100 0 0 10 0\n"
              "   2: 0100007F:2A39 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001  "
              "      0 103 1 0 100 0 0 10 0\n"
              "   3: 0100007F:2A38 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1002  "
              "      0 104 1 0 100 0 0 10 0\n"
              "   4: 0200007F:2A38 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003  "
              "      0 105 1 0 100 0 0 10 0\n";
        const IpEndpoint socks = at("127.0.0.1", 10808);
        QCOMPARE(ListenerOwner::uidsIn(tcp, socks), (std::vector<uint32_t> { 998, 1000 }));

        const std::string tcp6
            = "  sl  local_address                         remote_address                        "
              "st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
              "   0: 00000000000000000000000000000000:2A38 00000000000000000000000000000000:0000 "
              "0A 00000000:00000000 00:00000000 00000000  1004        0 201 1 0 100 0 0 10 0\n"
              "   1: 0000000000000000FFFF00000100007F:2A38 00000000000000000000000000000000:0000 "
              "0A 00000000:00000000 00:00000000 00000000  1005        0 202 1 0 100 0 0 10 0\n"
              "   2: 00000000000000000000000001000000:2A38 00000000000000000000000000000000:0000 "
              "0A 00000000:00000000 00:00000000 00000000  1006        0 203 1 0 100 0 0 10 0\n";
        QCOMPARE(ListenerOwner::uidsIn(tcp6, socks), (std::vector<uint32_t> { 1004, 1005 }));
        QCOMPARE(ListenerOwner::uidsIn(tcp6, at("::1", 10808)),
                 (std::vector<uint32_t> { 1004, 1006 }));
        QVERIFY(ListenerOwner::uidsIn("garbage\n1: zz:zz 0A\n", socks).empty());
    }

    // This namespace's own table, read for real: a listener of ours is
    // ours, and a port nobody holds has no owner at all.
    void listenerOwnerOfThisProcess()
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address {};
        socklen_t length = at("127.0.0.1").toSockaddr(address);
        QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(listen(listener, 1), 0);
        length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const IpEndpoint bound = *IpEndpoint::fromSockaddr(address);
        QVERIFY(ListenerOwner::onlyOwnedBy(bound, geteuid()));
        QVERIFY(!ListenerOwner::onlyOwnedBy(bound, geteuid() + 1));
        close(listener);
        QVERIFY(!ListenerOwner::onlyOwnedBy(bound, geteuid()));
    }
};

QTEST_APPLESS_MAIN(TunnelLimitsTest)
#include "tst_tunnel_limits.moc"
