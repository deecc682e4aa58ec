#!/usr/bin/env python3
"""Client-side probes, run inside the client namespace; each prints one JSON
value on stdout.

  wait-tcp HOST PORT SECONDS          exits 0 once HOST:PORT accepts, 1 after SECONDS
  ping HOST                           {"answered": bool} (ICMP echo, raw socket)
  udp-echo HOST PORT                  {"echoed": bool}
  loopback                            TCP and UDP exchanges on 127.0.0.1 and ::1
  dns SERVER NAME A|AAAA udp|tcp      {"answers": [ip, ...]} or {"error": text}
  resolve NAME                        {"addresses": [ip, ...]} or {"error": text}
  latency HOST PORT COUNT [SOCKS]     connect+first echo and steady echo round trips (ms)
  connrate HOST PORT SECONDS WORKERS [SOCKS]   short connections completed per second

SOCKS is HOST:PORT of a SOCKS5 server to reach HOST:PORT through (no auth)."""
import ipaddress
import json
import random
import socket
import statistics
import struct
import sys
import threading
import time


def wait_tcp(host, port, seconds):
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        try:
            socket.create_connection((host, int(port)), timeout=1).close()
            return {"listening": True}
        except OSError:
            time.sleep(0.02)
    sys.exit(f"nothing accepts on {host}:{port}")


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    return ~(total + (total >> 16)) & 0xFFFF


def ping(host):
    v6 = ":" in host
    sock = socket.socket(family(host), socket.SOCK_RAW,
                         socket.IPPROTO_ICMPV6 if v6 else socket.IPPROTO_ICMP)
    ident = random.getrandbits(16)
    with sock:
        sock.settimeout(1.0)
        for seq in range(3):
            header = struct.pack("!BBHHH", 128 if v6 else 8, 0, 0, ident, seq)
            payload = b"kestro-ping-payload"
            if not v6:  # the kernel fills in ICMPv6 checksums itself
                header = header[:2] + struct.pack("!H", checksum(header + payload)) + header[4:]
            sock.sendto(header + payload, (host, 0))
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                try:
                    reply = sock.recv(2048)
                except socket.timeout:
                    break
                icmp = reply if v6 else reply[(reply[0] & 0x0F) * 4:]
                kind, _code, _sum, got_ident, got_seq = struct.unpack("!BBHHH", icmp[:8])
                if kind == (129 if v6 else 0) and got_ident == ident and got_seq == seq:
                    return {"answered": True}
    return {"answered": False}


def udp_echo(host, port):
    payload = b"kestro-udp-%d" % random.getrandbits(32)
    with socket.socket(family(host), socket.SOCK_DGRAM) as sock:
        sock.settimeout(1.0)
        for _ in range(4):
            sock.sendto(payload, (host, int(port)))
            try:
                if sock.recv(2048) == payload:
                    return {"echoed": True}
            except socket.timeout:
                continue
    return {"echoed": False}


def loopback():
    results = {}
    for name, host in (("4", "127.0.0.1"), ("6", "::1")):
        fam = family(host)
        with socket.socket(fam, socket.SOCK_STREAM) as server:
            server.bind((host, 0))
            server.listen(1)
            try:
                with socket.create_connection(server.getsockname()[:2], timeout=2) as client:
                    peer, _ = server.accept()
                    with peer:
                        client.sendall(b"ping")
                        results["tcp" + name] = recv_exact(peer, 4) == b"ping"
            except OSError:
                results["tcp" + name] = False
        with socket.socket(fam, socket.SOCK_DGRAM) as server, \
                socket.socket(fam, socket.SOCK_DGRAM) as client:
            server.bind((host, 0))
            server.settimeout(2)
            client.sendto(b"ping", server.getsockname()[:2])
            try:
                results["udp" + name] = server.recv(16) == b"ping"
            except OSError:
                results["udp" + name] = False
    return dict(sorted(results.items()))


def family(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def dns_query(server, name, qtype, transport):
    code = {"A": 1, "AAAA": 28}[qtype]
    ident = random.getrandbits(16)
    question = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    message = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + question + \
        struct.pack("!HH", code, 1)
    try:
        if transport == "udp":
            with socket.socket(family(server), socket.SOCK_DGRAM) as sock:
                sock.settimeout(2.0)
                for _ in range(3):
                    sock.sendto(message, (server, 53))
                    try:
                        reply = sock.recv(4096)
                        break
                    except socket.timeout:
                        continue
                else:
                    return {"error": "no answer"}
        else:
            with socket.create_connection((server, 53), timeout=5) as sock:
                sock.sendall(struct.pack("!H", len(message)) + message)
                size = struct.unpack("!H", recv_exact(sock, 2))[0]
                reply = recv_exact(sock, size)
    except OSError as exc:
        return {"error": str(exc)}
    return {"answers": parse_answers(reply, ident)}


def recv_exact(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise OSError("connection closed early")
        data += chunk
    return data


def skip_name(message, offset):
    while True:
        length = message[offset]
        if length & 0xC0 == 0xC0:
            return offset + 2
        offset += 1
        if length == 0:
            return offset
        offset += length


def parse_answers(reply, ident):
    got_id, _flags, qdcount, ancount = struct.unpack("!HHHH", reply[:8])
    if got_id != ident:
        return ["<wrong id>"]
    offset = 12
    for _ in range(qdcount):
        offset = skip_name(reply, offset) + 4
    answers = []
    for _ in range(ancount):
        offset = skip_name(reply, offset)
        rtype, _cls, _ttl, length = struct.unpack("!HHIH", reply[offset:offset + 10])
        offset += 10
        if rtype in (1, 28):
            answers.append(str(ipaddress.ip_address(reply[offset:offset + length])))
        offset += length
    return sorted(answers)


def resolve(name):
    try:
        infos = socket.getaddrinfo(name, 80, type=socket.SOCK_STREAM)
    except socket.gaierror as exc:
        return {"error": str(exc)}
    return {"addresses": sorted({info[4][0] for info in infos})}


# A short exchange that takes longer than this counts as stalled rather than
# holding a measurement up.
STALL_SECONDS = 3


def open_stream(host, port, socks):
    """A TCP connection to host:port, directly or through a SOCKS5 server."""
    if not socks:
        sock = socket.create_connection((host, port), timeout=STALL_SECONDS)
    else:
        socks_host, socks_port = socks.rsplit(":", 1)
        sock = socket.create_connection((socks_host, int(socks_port)), timeout=STALL_SECONDS)
        sock.sendall(b"\x05\x01\x00")
        if recv_exact(sock, 2) != b"\x05\x00":
            raise OSError("SOCKS server refused the greeting")
        ip = ipaddress.ip_address(host)
        kind = b"\x01" if ip.version == 4 else b"\x04"
        sock.sendall(b"\x05\x01\x00" + kind + ip.packed + struct.pack("!H", port))
        head = recv_exact(sock, 4)
        if head[1] != 0:
            raise OSError(f"SOCKS server answered {head[1]}")
        recv_exact(sock, {1: 4, 4: 16}.get(head[3], 0) + 2)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def latency(host, port, count, socks=None):
    """Median of connect plus the first echo (what a new short exchange pays)
    and of an echo on an open connection (what every exchange pays)."""
    first, steady, stalled = [], [], 0
    for _ in range(int(count)):
        started = time.perf_counter()
        try:
            with open_stream(host, int(port), socks) as sock:
                sock.sendall(b"x")
                recv_exact(sock, 1)
                first.append(time.perf_counter() - started)
                for _ in range(20):
                    started = time.perf_counter()
                    sock.sendall(b"y")
                    recv_exact(sock, 1)
                    steady.append(time.perf_counter() - started)
        except OSError:
            stalled += 1
    if not first:
        sys.exit("every connection stalled")
    return {"first_ms": statistics.median(first) * 1000,
            "echo_ms": statistics.median(steady) * 1000, "stalled": stalled}


def connrate(host, port, seconds, workers, socks=None):
    done, errors = [0], [0]
    lock = threading.Lock()
    deadline = time.perf_counter() + float(seconds)

    def work():
        count = failed = 0
        while time.perf_counter() < deadline:
            try:
                with open_stream(host, int(port), socks) as sock:
                    sock.sendall(b"x")
                    recv_exact(sock, 1)
                count += 1
            except OSError:
                failed += 1
        with lock:
            done[0] += count
            errors[0] += failed

    started = time.perf_counter()
    threads = [threading.Thread(target=work) for _ in range(int(workers))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - started
    return {"per_second": done[0] / elapsed, "errors": errors[0]}


COMMANDS = {"wait-tcp": wait_tcp, "ping": ping, "udp-echo": udp_echo, "loopback": loopback,
            "dns": dns_query, "resolve": resolve, "latency": latency, "connrate": connrate}

if __name__ == "__main__":
    print(json.dumps(COMMANDS[sys.argv[1]](*sys.argv[2:])))
