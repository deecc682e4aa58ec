#!/usr/bin/env python3
"""What a local program cannot make kvt do, for real, as root, in the
namespaces of netlab.py: a connection or datagram to the adapter's own
addresses is refused at once and never reaches the core (it would loop
through it otherwise, even when the configuration routes those addresses
direct), a burst of connections from one source address takes no more
than its share, while other programs still connect, and a ping through the
tunnel (ICMP is not carried) is answered "prohibited" at once.

kvt's path comes from the KVT environment variable or --kvt PATH. Exits 77
(skipped) when not root, or without ip, nft, curl, /dev/net/tun, the
development core or kvt itself."""
import atexit
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import netlab  # noqa: E402
from netlab import CLIENT4, WEB4, WEB6  # noqa: E402
from netns_e2e import skip_reason  # noqa: E402

SKIPPED = 77
SINK_PORT = 9
# kvt's FlowTable::kMaxSessionsPerSource.
SESSIONS_PER_SOURCE = 2048
BURST = 5000
lab = None

# Accepts on every address of its namespace and holds what it accepted until
# it is ended: a server that costs one descriptor per connection.
SINK = f"""
import resource, selectors, socket, sys
resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
listener = socket.socket(socket.AF_INET6)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
listener.bind(("::", {SINK_PORT}))
listener.listen(4096)
listener.setblocking(False)
held = []
events = selectors.DefaultSelector()
events.register(listener, selectors.EVENT_READ)
print("ready", flush=True)
while True:
    events.select()
    try:
        while True:
            held.append(listener.accept()[0])
    except BlockingIOError:
        pass
"""

# Opens the given number of connections at once from one source address,
# waits until each has an outcome, says how many of each, then holds them
# until its input ends.
BURST_SCRIPT = """
import errno, json, resource, select, socket, sys, time
count, source, target, port = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
sockets, outcome = [], {}
poller = select.poll()
for _ in range(count):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.bind((source, 0))
    try:
        s.connect((target, port))
    except BlockingIOError:
        pass
    sockets.append(s)
    poller.register(s, select.POLLOUT)
pending = {s.fileno(): s for s in sockets}
deadline = time.monotonic() + 20
while pending and time.monotonic() < deadline:
    for fd, _ in poller.poll(500):
        s = pending.pop(fd, None)
        if s is None:
            continue
        poller.unregister(fd)
        error = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        key = "connected" if error == 0 else errno.errorcode.get(error, str(error))
        outcome[key] = outcome.get(key, 0) + 1
outcome["unanswered"] = len(pending)
print(json.dumps(outcome), flush=True)
sys.stdin.read()
"""

# Connections and datagrams to the adapter's addresses, each from a socket
# of its own (a new flow, a new association each time).
LOOP_SCRIPT = """
import errno, json, socket, time
outcome = {}
held = []
for round in range(100):
    for family, address in ((socket.AF_INET, "198.18.0.2"),
                            (socket.AF_INET6, "fdfe:dcba:9876::2"),
                            (socket.AF_INET6, "fdfe:dcba:9876::3")):
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(3)
        started = time.monotonic()
        try:
            s.connect((address, 9))
            key = "connected"
        except OSError as error:
            key = f"{address} " + errno.errorcode.get(error.errno, str(error.errno))
        s.close()
        if time.monotonic() - started > 1:
            key += " (slow)"
        outcome[key] = outcome.get(key, 0) + 1
        u = socket.socket(family, socket.SOCK_DGRAM)
        try:
            u.sendto(b"loop", (address, 9))
            key = f"udp {address} sent"
        except OSError as error:
            key = f"udp {address} " + errno.errorcode.get(error.errno, str(error.errno))
        outcome[key] = outcome.get(key, 0) + 1
        held.append(u)
time.sleep(1)
print(json.dumps(outcome), flush=True)
"""


def setUpModule():
    global lab
    lab = netlab.Lab(KVT, netlab.find_v2ray_dir())
    atexit.register(lab.close)
    lab.up()
    sink = lab.spawn(lab.inet_ns, [sys.executable, "-c", SINK], stdout=subprocess.PIPE,
                     text=True)
    ready = sink.stdout.readline().strip()
    sink.stdout.close()
    if ready != "ready":
        raise netlab.LabError("the sink did not start")


def tearDownModule():
    lab.close()


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class Limits(unittest.TestCase):
    def tearDown(self):
        lab.stop_kvt_runs()
        lab.release()

    def assert_tunnel_carries(self):
        for url, addr in ((f"http://{WEB4}/", WEB4), (f"http://[{WEB6}]/", WEB6)):
            self.assertEqual(lab.curl(url), (0, f"kestro-web {addr}\n"), url)

    def test_the_adapters_own_addresses_do_not_loop(self):
        # Even a configuration that sends those addresses direct: without
        # kvt's refusal the core would dial them back into the adapter.
        config = lab.client_config()
        config["routing"]["rules"].insert(0, {
            "type": "field", "outboundTag": "direct",
            "ip": ["198.18.0.0/15", "fdfe:dcba:9876::/48"]})
        run = lab.start_kvt(config)
        kvt_before, core_before = descriptors(run.pid), descriptors(run.core)

        result = lab.client(sys.executable, "-c", LOOP_SCRIPT, timeout=60)
        # Refused at once, as a closed port: none of the connections reached
        # the core, nor did the datagrams.
        peers = ("198.18.0.2", "fdfe:dcba:9876::2", "fdfe:dcba:9876::3")
        expected = {f"{peer} ECONNREFUSED": 100 for peer in peers}
        expected.update({f"udp {peer} sent": 100 for peer in peers})
        self.assertEqual(json.loads(result.stdout), expected)
        self.assertLessEqual(descriptors(run.pid) - kvt_before, 4)
        self.assertLessEqual(descriptors(run.core) - core_before, 4)
        ticks = cpu_ticks(run.core)
        time.sleep(2)
        self.assertLessEqual(cpu_ticks(run.core) - ticks, 20, "the core kept busy (1/100 s)")
        self.assertIsNone(run.process.poll(), run.stderr())
        self.assert_tunnel_carries()

    def test_a_burst_from_one_source_leaves_room_for_others(self):
        run = lab.start_kvt()
        burst = subprocess.Popen(
            lab.client_argv(sys.executable, "-c", BURST_SCRIPT, str(BURST), CLIENT4, WEB4,
                            str(SINK_PORT)),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            outcome = json.loads(burst.stdout.readline() or "{}")
            # Its share got through; the rest was refused at once, not left
            # to time out.
            self.assertLessEqual(outcome.get("connected", 0), SESSIONS_PER_SOURCE, outcome)
            self.assertGreaterEqual(outcome.get("ECONNREFUSED", 0),
                                    BURST - SESSIONS_PER_SOURCE, outcome)
            self.assertEqual(outcome.get("unanswered"), 0, outcome)
            # Six descriptors per relayed connection, and room to spare.
            self.assertLess(descriptors(run.pid), SESSIONS_PER_SOURCE * 6 + 300)
            # While the burst holds its share, other programs connect.
            self.assert_tunnel_carries()
        finally:
            burst.stdin.close()
            burst.wait(30)
            burst.stdout.close()
        self.assertIsNone(run.process.poll(), run.stderr())
        self.assert_tunnel_carries()


    @unittest.skipUnless(shutil.which("ping"), "no ping")
    def test_ping_is_answered_prohibited_at_once(self):
        run = lab.start_kvt()
        prohibited6 = "Destination unreachable: Administratively prohibited"
        for target, answer in ((WEB4, "Packet filtered"), ("198.51.100.77", "Packet filtered"),
                               (WEB6, prohibited6), ("2001:db8:5::77", prohibited6)):
            started = time.monotonic()
            result = lab.client("ping", "-n", "-c1", "-W2", target, check=False, timeout=20)
            took = time.monotonic() - started
            out = result.stdout + result.stderr
            # From the address asked, quoting ping's own packet (ping pairs
            # the answer with its request by what is quoted).
            self.assertIn(f"From {target} icmp_seq=1 {answer}", out, target)
            self.assertIn("1 packets transmitted, 0 received, +1 errors", out, target)
            self.assertNotEqual(result.returncode, 0, out)
            self.assertLess(took, 1.0, f"{target}: {took:.2f} s")
        self.assertIsNone(run.process.poll(), run.stderr())
        self.assert_tunnel_carries()


if __name__ == "__main__":
    KVT, rest = netlab.driver_start(sys.argv, skip_reason, SKIPPED)
    started = time.monotonic()
    program = unittest.main(argv=rest, exit=False, verbosity=2)
    print(f"netns limits: {time.monotonic() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
