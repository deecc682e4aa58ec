#!/usr/bin/env python3
"""Traffic for the tunnel bench and soak, run inside a namespace of
tests/tunnel/netns's lab; each client command prints JSON on stdout.

  sink ADDR PORT [ADDR PORT ...]      (server side) takes uploads: an 8-byte
                                      length, that many bytes, then answers
                                      the count it read; prints "ready"
  upload HOST PORT BYTES [SOCKS]      {"mb_per_s": ..., "bytes": ...}
  mix SECONDS CONFIG_JSON             the soak's mixed traffic for SECONDS,
                                      a JSON line of running totals every
                                      CONFIG["report_seconds"], the last with
                                      "done": true

SOCKS is HOST:PORT of a SOCKS5 server to go through instead of the routes."""
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "tunnel", "netns"))

from netprobe import dns_query, open_stream, recv_exact  # noqa: E402

CHUNK = 1024 * 1024
# A bulk transfer that makes no progress for this long has failed; generous,
# as the machine may be busy with builds.
BULK_STALL_SECONDS = 20


# ----- server side ----------------------------------------------------------

class SinkHandler(socketserver.BaseRequestHandler):
    """Reads exactly the announced number of bytes (no half-close needed, so
    the answer does not depend on how a proxy passes one on), then answers
    how many arrived."""

    def handle(self):
        sock = self.request
        sock.settimeout(60)
        buffer = bytearray(CHUNK)
        try:
            while True:
                header = sock.recv(8, socket.MSG_WAITALL)
                if len(header) < 8:
                    return
                left = want = struct.unpack("!Q", header)[0]
                while left:
                    got = sock.recv_into(buffer, min(left, CHUNK))
                    if not got:
                        return
                    left -= got
                sock.sendall(struct.pack("!Q", want))
        except OSError:
            return


def sink(*listen):
    pairs = list(zip(listen[0::2], listen[1::2]))
    for addr, port in pairs:
        class Server(socketserver.ThreadingTCPServer):
            address_family = socket.AF_INET6 if ":" in addr else socket.AF_INET
            allow_reuse_address = True
            daemon_threads = True
            request_queue_size = 256
        threading.Thread(target=Server((addr, int(port)), SinkHandler).serve_forever,
                         daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


# ----- client side ----------------------------------------------------------

ZEROS = memoryview(bytes(CHUNK))


def send_upload(sock, size):
    sock.sendall(struct.pack("!Q", size))
    left = size
    while left:
        part = min(left, CHUNK)
        sock.sendall(ZEROS[:part])
        left -= part
    if struct.unpack("!Q", recv_exact(sock, 8))[0] != size:
        raise OSError("the sink counted another size")


def upload(host, port, size, socks=None):
    """Time from connecting to the sink's answer: what the whole upload took."""
    size = int(size)
    started = time.perf_counter()
    with open_stream(host, int(port), socks) as sock:
        sock.settimeout(BULK_STALL_SECONDS)
        send_upload(sock, size)
    elapsed = time.perf_counter() - started
    return {"mb_per_s": size / elapsed / 1e6, "bytes": size}


def download(host, size):
    """GET /bytes/SIZE from the lab's web server; the body's size."""
    with open_stream(host, 80, None) as sock:
        sock.settimeout(BULK_STALL_SECONDS)
        sock.sendall(b"GET /bytes/%d HTTP/1.1\r\nHost: bench\r\n\r\n" % size)
        head = b""
        while b"\r\n\r\n" not in head:
            part = sock.recv(4096)
            if not part or len(head) > 65536:
                raise OSError("no HTTP header")
            head += part
        header, body = head.split(b"\r\n\r\n", 1)
        if not header.startswith(b"HTTP/1.1 200"):
            raise OSError("HTTP answer " + header[:40].decode("ascii", "replace"))
        left = size - len(body)
        buffer = bytearray(CHUNK)
        while left > 0:
            got = sock.recv_into(buffer, min(left, CHUNK))
            if not got:
                raise OSError("download cut short")
            left -= got
    return size


class Pace:
    """At most `rate` ticks a second; a tick that comes late is not made up
    for with a burst."""

    def __init__(self, rate):
        self.gap = 1.0 / rate
        self.next = time.monotonic()

    def wait(self, deadline):
        now = time.monotonic()
        self.next = max(self.next + self.gap, now)
        if self.next >= deadline:
            return False
        time.sleep(self.next - now)
        return True


class Totals:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"bytes": 0, "downloads": 0, "uploads": 0, "connections": 0,
                       "udp_echoes": 0, "udp_sockets": 0, "dns_answers": 0}
        self.failed = {}

    def add(self, **counts):
        with self.lock:
            for key, value in counts.items():
                self.counts[key] += value

    def fail(self, kind):
        with self.lock:
            self.failed[kind] = self.failed.get(kind, 0) + 1

    def snapshot(self):
        with self.lock:
            return {**self.counts, "failed": dict(self.failed)}


def bulk_worker(totals, deadline, config):
    """Downloads and uploads in turn, no faster than config's MB/s on average."""
    size = config["bulk_megabytes"] * 1000 * 1000
    pace = Pace(config["bulk_mb_per_s"] / config["bulk_megabytes"])
    turn = 0
    while pace.wait(deadline):
        host = config["hosts"][turn // 2 % len(config["hosts"])]
        try:
            if turn % 2 == 0:
                totals.add(bytes=download(host, size), downloads=1)
            else:
                with open_stream(host, config["sink_port"], None) as sock:
                    sock.settimeout(BULK_STALL_SECONDS)
                    send_upload(sock, size)
                totals.add(bytes=size, uploads=1)
        except OSError:
            totals.fail("download" if turn % 2 == 0 else "upload")
        turn += 1


def short_worker(totals, deadline, config, rate, first):
    """Connect, one echo, close: what most of a browser's connections are."""
    pace = Pace(rate)
    turn = first
    while pace.wait(deadline):
        host = config["hosts"][turn % len(config["hosts"])]
        turn += 1
        try:
            with open_stream(host, config["echo_port"], None) as sock:
                sock.sendall(b"k")
                recv_exact(sock, 1)
            totals.add(connections=1, bytes=2)
        except OSError:
            totals.fail("connection")


def udp_exchange(sock, address, payload):
    sock.sendto(payload, address)
    try:
        return sock.recv(2048) == payload
    except OSError:
        return False


def udp_worker(totals, deadline, config):
    """A steady exchange on one socket and, now and then, a fresh socket (a
    new association in kvt) that says one thing and is dropped, so that
    associations keep being made and swept."""
    pace = Pace(config["udp_per_s"])
    hosts = config["hosts"]
    port = config["echo_port"]
    families = {host: socket.AF_INET6 if ":" in host else socket.AF_INET for host in hosts}
    steady = socket.socket(families[hosts[0]], socket.SOCK_DGRAM)
    steady.settimeout(1.0)
    fresh_every = max(1, round(config["udp_per_s"] / config["udp_new_sockets_per_s"]))
    turn = 0
    with steady:
        while pace.wait(deadline):
            payload = b"kestro-soak-%d" % turn
            if turn % fresh_every == 0:
                host = hosts[turn // fresh_every % len(hosts)]
                with socket.socket(families[host], socket.SOCK_DGRAM) as fresh:
                    fresh.settimeout(1.0)
                    ok = udp_exchange(fresh, (host, port), payload)
                totals.add(udp_sockets=1)
            else:
                ok = udp_exchange(steady, (hosts[0], port), payload)
            turn += 1
            if ok:
                totals.add(udp_echoes=1, bytes=2 * len(payload))
            else:
                totals.fail("udp_echo")


def dns_worker(totals, deadline, config):
    """Queries for the test zone's name to the lab's resolver, one in five
    over TCP; an answer other than the zone's counts as failed."""
    pace = Pace(config["dns_per_s"])
    expected = config["dns_answers"]
    turn = 0
    while pace.wait(deadline):
        qtype = "A" if turn % 2 == 0 else "AAAA"
        transport = "tcp" if turn % 5 == 4 else "udp"
        turn += 1
        result = dns_query(config["dns_server"], config["dns_name"], qtype, transport)
        if result.get("answers") == expected[qtype]:
            totals.add(dns_answers=1)
        else:
            totals.fail(f"dns_{transport}")


def mix(seconds, config_json):
    config = json.loads(config_json)
    started = time.monotonic()
    deadline = started + float(seconds)
    totals = Totals()
    short_rate = config["connections_per_s"] / 2
    workers = [threading.Thread(target=bulk_worker, args=(totals, deadline, config)),
               threading.Thread(target=short_worker, args=(totals, deadline, config,
                                                           short_rate, 0)),
               threading.Thread(target=short_worker, args=(totals, deadline, config,
                                                           short_rate, 1)),
               threading.Thread(target=udp_worker, args=(totals, deadline, config)),
               threading.Thread(target=dns_worker, args=(totals, deadline, config))]
    for worker in workers:
        worker.daemon = True
        worker.start()
    report = float(config["report_seconds"])
    mark = started + report
    while time.monotonic() < deadline:
        time.sleep(max(0.0, min(mark, deadline) - time.monotonic()))
        if time.monotonic() >= mark and time.monotonic() < deadline:
            print(json.dumps({"seconds": round(time.monotonic() - started, 1),
                              **totals.snapshot()}), flush=True)
            mark += report
    # Every worker stops at the deadline; one stuck past a stalled transfer's
    # limit is left behind rather than holding the soak up.
    for worker in workers:
        worker.join(max(0.0, deadline + BULK_STALL_SECONDS + 5 - time.monotonic()))
    stuck = sum(worker.is_alive() for worker in workers)
    return {"seconds": round(time.monotonic() - started, 1), "done": True,
            "stuck_workers": stuck, **totals.snapshot()}


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "sink":
        sink(*args)
    else:
        result = {"upload": upload, "mix": mix}[command](*args)
        print(json.dumps(result), flush=True)
        # A worker left stuck must not keep the process alive.
        os._exit(0)
