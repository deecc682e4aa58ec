#!/usr/bin/env python3
"""The servers of the test networks, run inside a namespace: HTTP (small
pages and bulk bytes), TCP and UDP echo, and DNS resolvers that log every
query they get.

Takes one JSON argument:
  {"http": [[addr, port], ...], "echo": [[addr, port], ...],
   "bulk_file": path,
   "dns": [{"listen": [addr, port], "zone": {name: [ip, ...]},
            "wildcard": [ip, ...], "log": path}, ...]}
and prints "ready" once every socket listens. Runs until killed."""
import ipaddress
import json
import os
import socket
import socketserver
import struct
import sys
import threading

BULK_FILE_SIZE = 64 * 1024 * 1024


def family_of(addr):
    return socket.AF_INET6 if ":" in addr else socket.AF_INET


def server_class(base, addr):
    class Server(base):
        address_family = family_of(addr)
        allow_reuse_address = True
        daemon_threads = True
        request_queue_size = 512
    return Server


# ----- HTTP ------------------------------------------------------------------

class HttpHandler(socketserver.BaseRequestHandler):
    """GET / answers a short page naming the server's address; GET /bytes/N
    sends N bytes from a sparse file with sendfile, so that the server costs
    next to nothing beside the path under measurement. Keeps the connection
    open between requests."""

    def handle(self):
        reader = self.request.makefile("rb")
        while True:
            request_line = reader.readline(4096)
            if not request_line:
                return
            while True:
                header = reader.readline(4096)
                if header in (b"\r\n", b"\n", b""):
                    break
            parts = request_line.split()
            path = parts[1].decode("ascii", "replace") if len(parts) > 1 else "/"
            if path.startswith("/bytes/") and path[7:].isdigit():
                self.send_bytes(int(path[7:]))
            else:
                here = self.request.getsockname()[0]
                body = f"kestro-web {here}\n".encode()
                self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                     b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def send_bytes(self, size):
        self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"Content-Length: %d\r\n\r\n" % size)
        with open(self.server.bulk_file, "rb") as source:
            left = size
            while left:
                chunk = min(left, BULK_FILE_SIZE)
                self.request.sendfile(source, 0, chunk)
                left -= chunk


# ----- echo ------------------------------------------------------------------

class TcpEchoHandler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            self.request.sendall(data)


class UdpEchoHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        sock.sendto(data, self.client_address)


# ----- DNS -------------------------------------------------------------------

TYPE_A, TYPE_AAAA = 1, 28
TYPE_NAMES = {TYPE_A: "A", TYPE_AAAA: "AAAA"}


def parse_question(message):
    """(id, flags, name, qtype, end of question) of a query, or None."""
    if len(message) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", message[:6])
    if qdcount != 1:
        return None
    labels, offset = [], 12
    while True:
        if offset >= len(message):
            return None
        length = message[offset]
        offset += 1
        if length == 0:
            break
        if length > 63 or offset + length > len(message):
            return None
        labels.append(message[offset:offset + length].decode("ascii", "replace").lower())
        offset += length
    if offset + 4 > len(message):
        return None
    qtype, _qclass = struct.unpack("!HH", message[offset:offset + 4])
    return ident, flags, ".".join(labels), qtype, offset + 4


def answer(message, zone, wildcard):
    question = parse_question(message)
    if question is None:
        return None
    ident, flags, name, qtype, end = question
    addresses = zone.get(name, wildcard)
    records = []
    for text in addresses:
        ip = ipaddress.ip_address(text)
        if (qtype, ip.version) in ((TYPE_A, 4), (TYPE_AAAA, 6)):
            records.append(struct.pack("!HHHIH", 0xC00C, qtype, 1, 60, len(ip.packed))
                           + ip.packed)
    rcode = 0 if addresses else 3
    reply_flags = 0x8000 | (flags & 0x0100) | 0x0080 | rcode
    header = struct.pack("!HHHHHH", ident, reply_flags, 1, len(records), 0, 0)
    return header + message[12:end] + b"".join(records)


class QueryLog:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        open(path, "a").close()

    def write(self, transport, source, message):
        question = parse_question(message)
        record = {"transport": transport, "source": source[0],
                  "name": question[2] if question else None,
                  "type": TYPE_NAMES.get(question[3], question[3]) if question else None}
        with self.lock, open(self.path, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record) + "\n")


class DnsUdpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        message, sock = self.request
        self.server.query_log.write("udp", self.client_address, message)
        reply = answer(message, self.server.zone, self.server.wildcard)
        if reply:
            sock.sendto(reply, self.client_address)


class DnsTcpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        reader = self.request.makefile("rb")
        while True:
            size = reader.read(2)
            if len(size) < 2:
                return
            message = reader.read(struct.unpack("!H", size)[0])
            self.server.query_log.write("tcp", self.client_address, message)
            reply = answer(message, self.server.zone, self.server.wildcard)
            if reply is None:
                return
            self.request.sendall(struct.pack("!H", len(reply)) + reply)


# ----- start-up --------------------------------------------------------------

def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    wanted = json.loads(sys.argv[1])
    # Sparse: reads as zeros from the page cache, takes no disk.
    bulk_file = wanted.get("bulk_file") or os.devnull
    if bulk_file != os.devnull:
        with open(bulk_file, "wb") as handle:
            handle.truncate(BULK_FILE_SIZE)
    for addr, port in wanted.get("http", []):
        server = server_class(socketserver.ThreadingTCPServer, addr)((addr, port), HttpHandler)
        server.bulk_file = bulk_file
        serve(server)
    for addr, port in wanted.get("echo", []):
        serve(server_class(socketserver.ThreadingTCPServer, addr)((addr, port), TcpEchoHandler))
        serve(server_class(socketserver.UDPServer, addr)((addr, port), UdpEchoHandler))
    for resolver in wanted.get("dns", []):
        addr, port = resolver["listen"]
        query_log = QueryLog(resolver["log"])
        zone = {name.lower(): ips for name, ips in resolver.get("zone", {}).items()}
        for base, handler in ((socketserver.UDPServer, DnsUdpHandler),
                              (socketserver.ThreadingTCPServer, DnsTcpHandler)):
            server = server_class(base, addr)((addr, port), handler)
            server.query_log, server.zone = query_log, zone
            server.wildcard = resolver.get("wildcard", [])
            serve(server)
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    os.umask(0o022)
    main()
