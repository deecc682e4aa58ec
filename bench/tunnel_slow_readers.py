#!/usr/bin/env python3
"""What readers that never read cost while kvt relays to them, in the
network namespaces of tests/tunnel/netns: N connections each ask the web
server for M MiB and read none of it. Once the relays' pipes stop filling
(at most 20 s) it prints kvt's resident memory, the bytes waiting in its
pipes, the core's resident memory, the TCP buffers of the client's
namespace (kvt's, the core's and the readers' sockets) and the machine's
memory in use, each against the same before any reader connected. Bounded: at most 1,000 connections, held at most 60 s.

Usage (as root): tunnel_slow_readers.py KVT [--connections N] [--megabytes M]"""
import argparse
import fcntl
import os
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tunnel", "netns"))

import netlab  # noqa: E402
from netlab import WEB4  # noqa: E402

F_GETPIPE_SZ = 1032  # fcntl's, from Linux's fcntl.h


def pipe_bytes(pid):
    """(pipes, bytes waiting in them, their capacity) of a process: each pipe
    opened again through /proc and asked with FIONREAD and F_GETPIPE_SZ, once
    however many ends it holds."""
    seen, total, capacity = set(), 0, 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        path = f"/proc/{pid}/fd/{fd}"
        try:
            target = os.readlink(path)
            if not target.startswith("pipe:") or target in seen:
                continue
            seen.add(target)
            handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            count = bytearray(4)
            fcntl.ioctl(handle, termios.FIONREAD, count)
            total += int.from_bytes(count, sys.byteorder)
            capacity += fcntl.fcntl(handle, F_GETPIPE_SZ)
        finally:
            os.close(handle)
    return len(seen), total, capacity


# Readers that never read: opens the given number of connections to
# host:80, asks each for N bytes, says "ready" and holds them unread until its
# input ends (at most 120 s).
READERS = """
import resource, select, socket, sys
count, host, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
held = []
for _ in range(count):
    s = socket.create_connection((host, 80), timeout=10)
    s.sendall(b"GET /bytes/%d HTTP/1.1\\r\\nHost: web\\r\\n\\r\\n" % size)
    held.append(s)
print("ready", flush=True)
select.select([sys.stdin], [], [], 120)
"""


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def memory_in_use_kib():
    fields = {}
    with open("/proc/meminfo") as handle:
        for line in handle:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0])
    return fields["MemTotal"] - fields["MemAvailable"]


def tcp_memory_kib(lab, ns):
    """The TCP buffers of a namespace's sockets (sockstat's "mem", pages)."""
    for line in lab.ns(ns, "cat", "/proc/net/sockstat").stdout.splitlines():
        if line.startswith("TCP:"):
            fields = line.split()
            return int(fields[fields.index("mem") + 1]) * os.sysconf("SC_PAGE_SIZE") // 1024
    return 0


def snapshot(lab, run):
    pipes, held, capacity = pipe_bytes(run.pid)
    return {"kvt_rss_kib": resident_kib(run.pid), "pipes": pipes, "pipe_kib": held // 1024,
            "pipe_capacity_kib": capacity // 1024,
            "core_rss_kib": resident_kib(run.core),
            "client_tcp_kib": tcp_memory_kib(lab, lab.client_ns),
            "machine_in_use_kib": memory_in_use_kib()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvt")
    parser.add_argument("--connections", type=int, default=500)
    parser.add_argument("--megabytes", type=int, default=4)
    args = parser.parse_args()
    if not 1 <= args.connections <= 1000:
        raise SystemExit("tunnel slow readers: 1 to 1,000 connections")
    lab = netlab.Lab(os.path.abspath(args.kvt), netlab.find_v2ray_dir())
    try:
        lab.up()
        run = lab.start_kvt()
        time.sleep(1)
        before = snapshot(lab, run)
        readers = subprocess.Popen(
            lab.client_argv(sys.executable, "-c", READERS, str(args.connections),
                            WEB4, str(args.megabytes << 20)),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            if readers.stdout.readline().strip() != "ready":
                raise SystemExit("tunnel slow readers: the readers did not connect")
            held, started = -1, time.monotonic()
            while time.monotonic() - started < 20:
                time.sleep(1)
                after = snapshot(lab, run)
                if after["pipe_kib"] == held:
                    break
                held = after["pipe_kib"]
            settled = time.monotonic() - started
        finally:
            readers.stdin.close()
            readers.wait(60)
            readers.stdout.close()
        print(f"kvt {args.kvt}: {args.connections} readers of {args.megabytes} MiB each, "
              f"settled after {settled:.0f} s")
        for name in before:
            grew = after[name] - before[name]
            per = grew / args.connections
            print(f"  {name:20} before {before[name]:>9}  after {after[name]:>9}  "
                  f"grew {grew:>9}  per connection {per:9.1f}")
    finally:
        lab.close()


if __name__ == "__main__":
    main()
