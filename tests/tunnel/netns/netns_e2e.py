#!/usr/bin/env python3
"""The tunnel program kvt for real, as root, in network namespaces (see
netlab.py): with no proxy setting anywhere, TCP and UDP over both families
and name lookups take the line and nothing else leaves the computer, the
local network and loopback stay reachable. From its start until the client
closes its lifeline or runs `kvt release`, its guard lets nothing else out,
whatever ends kvt meanwhile; after those two the network is as it was.

kvt's path comes from the KVT environment variable or --kvt PATH. Exits 77
(skipped) when not root, or without ip, nft, curl, /dev/net/tun, the
development core or kvt itself."""
import atexit
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import netlab  # noqa: E402
from netlab import (DNS4, LAN4, LAN6, LAN_ANSWER4, LAN_ANSWER6, WEB4, WEB6,  # noqa: E402
                    ZONE_NAME, ECHO_PORT, KVT_ADAPTER)

SKIPPED = 77
BAND_RULES = [27500, 27501, 27502, 27503, 27504, 27505]
WEB_PAGES = [(f"http://{WEB4}/", WEB4), (f"http://[{WEB6}]/", WEB6)]
lab = None


def skip_reason(kvt):
    if os.geteuid() != 0:
        return "needs root (network namespaces, a TUN adapter)"
    missing = netlab.missing_tools()
    if missing:
        return "missing " + ", ".join(missing)
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    if netlab.find_v2ray_dir() is None:
        return "the development core (v2ray) is neither on PATH nor in .deps"
    if not kvt or not os.access(kvt, os.X_OK):
        return f"kvt is not built ({kvt or 'KVT not set'})"
    return None


def setUpModule():
    global lab
    lab = netlab.Lab(KVT, netlab.find_v2ray_dir())
    atexit.register(lab.close)
    lab.up()


def tearDownModule():
    lab.close()


def eventually(check, timeout=3.0):
    """check()'s value once it is true, polling; the last value after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class LabCase(unittest.TestCase):
    def line_saw(self, *entries):
        log = eventually(lambda: all(e in lab.line_access_log() for e in entries)
                         and lab.line_access_log())
        for entry in entries:
            self.assertIn(entry, log or lab.line_access_log(), "line server's access log")

    def assert_direct_network_works(self):
        """What a computer without the tunnel has: the internet reached
        straight, names answered by the local network's resolver."""
        lab.reset_watch()
        for url, addr in WEB_PAGES:
            self.assertEqual(lab.curl(url), (0, f"kestro-web {addr}\n"))
        self.assertEqual(lab.probe("resolve", ZONE_NAME),
                         {"addresses": sorted([LAN_ANSWER4, LAN_ANSWER6])})
        self.assertTrue(lab.dns_queries(lab.lan_log))
        # Straight there, not through the line (whose closing handshakes may
        # still trickle in, so its counter proves nothing here).
        self.assertGreater(lab.counters(lab.inet_ns)["other"], 0)

    def assert_nothing_left(self):
        eventually(lambda: not lab.has_adapter())
        self.assertFalse(lab.has_adapter(), f"{KVT_ADAPTER} is still there")
        self.assertEqual(lab.table_routes(), [])
        self.assertEqual(lab.band_rules(), {"-4": [], "-6": []})
        self.assertEqual([t for t in lab.nft_tables() if t], ["table inet kzwatch"])
        self.assertFalse(os.path.exists(lab.marker), "the guard's marker is left")
        self.assertTrue(eventually(lambda: not any(r.core_alive() for r in lab.kvt_runs)),
                        "a core outlived its kvt")
        self.assert_direct_network_works()

    def assert_blocked(self):
        """No kvt runs, but its guard does: the internet and every resolver
        but the adapter's stay out of reach, the local network does not."""
        self.assertEqual(lab.guard_stands(), (True, True), "guard table, marker")
        lab.reset_watch()
        for url, _addr in WEB_PAGES:
            self.assertNotEqual(lab.curl(url, timeout=3)[0], 0, url)
        self.assertIn("error", lab.probe("resolve", ZONE_NAME))
        self.assertEqual(lab.curl(f"http://{LAN4}/"), (0, f"kestro-web {LAN4}\n"))
        self.assertEqual(lab.probe("ping", LAN6), {"answered": True})
        self.assertLessEqual(set(lab.leaked_destinations()), {LAN4, LAN6})
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0, "reached the internet")
        self.assertEqual(lab.dns_queries(lab.lan_log), [], "the local resolver was asked")

    def release(self):
        self.assertEqual(lab.release(), (0, ""))
        self.assert_nothing_left()

    def assert_tunnel_carries(self):
        lab.reset_watch()
        self.assertEqual(lab.curl(f"http://{WEB4}/"), (0, f"kestro-web {WEB4}\n"))
        self.assertGreater(lab.counters(lab.client_ns)["line"], 0)
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0)


class TunnelTraffic(LabCase):
    """One kvt run; every case checks that only line traffic left the client."""

    @classmethod
    def setUpClass(cls):
        cls.kvt = lab.start_kvt()

    @classmethod
    def tearDownClass(cls):
        cls.kvt.stop()

    def setUp(self):
        self.assertIsNone(self.kvt.process.poll(), self.kvt.stderr())
        lab.reset_watch()

    def assert_only_the_line(self):
        client = lab.counters(lab.client_ns)
        self.assertEqual((client["other"], lab.leaked_destinations()), (0, []),
                         "left the client beside the line")
        self.assertGreater(client["line"], 0)
        arrived = lab.counters(lab.inet_ns)
        self.assertEqual(arrived["other"], 0, "reached the internet beside the line")
        self.assertGreater(arrived["line"], 0)
        self.assertEqual(lab.dns_queries(lab.lan_log), [], "the local resolver was asked")

    def test_adapter_table_rules_and_guard_are_in_place(self):
        self.assertEqual(lab.band_rules(), {"-4": BAND_RULES, "-6": BAND_RULES})
        self.assertEqual(lab.guard_stands(), (True, True), "guard table, marker")
        marker = os.stat(lab.marker)
        self.assertEqual((marker.st_uid, marker.st_mode & 0o777), (0, 0o644))
        # The core's own connections to the adapter's subnet would loop.
        for peer in ("198.18.0.2", "fdfe:dcba:9876::2"):
            route = netlab.run(["ip", "-n", lab.client_ns, "route", "get", peer, "uid",
                                str(lab.core_uid)], check=False)
            self.assertIn("Permission denied", route.stderr, peer)
        routes = lab.table_routes()
        self.assertEqual(len(routes), 2, routes)
        self.assertTrue(all(r.startswith(f"default dev {KVT_ADAPTER}") for r in routes), routes)
        addresses = lab.ip(lab.client_ns, "-br", "addr", "show", KVT_ADAPTER).stdout
        self.assertIn("198.18.0.1/30", addresses)
        self.assertIn("fdfe:dcba:9876::1/126", addresses)
        self.assertEqual(self.kvt.lines, ["started", "ready"])

    def test_tcp_over_both_families(self):
        for url, addr in WEB_PAGES:
            with self.subTest(url):
                self.assertEqual(lab.curl(url), (0, f"kestro-web {addr}\n"))
        self.assert_only_the_line()
        self.line_saw(f"tcp:{WEB4}:80", f"tcp:[{WEB6}]:80")

    def test_udp_over_both_families(self):
        for addr in (WEB4, WEB6):
            with self.subTest(addr):
                self.assertEqual(lab.probe("udp-echo", addr, ECHO_PORT), {"echoed": True})
        self.assert_only_the_line()
        self.line_saw(f"udp:{WEB4}:{ECHO_PORT}", f"udp:[{WEB6}]:{ECHO_PORT}")

    def test_name_lookups_take_the_line_whoever_is_asked(self):
        zone_answer = {"A": [WEB4], "AAAA": [WEB6]}
        self.assertEqual(lab.probe("resolve", ZONE_NAME), {"addresses": sorted([WEB4, WEB6])})
        # Straight to the local resolver's address, as a program with its own
        # resolver would: still captured, still answered by the line's side.
        for server in (LAN4, LAN6):
            for transport in ("udp", "tcp"):
                for qtype in ("A", "AAAA"):
                    with self.subTest(server=server, transport=transport, qtype=qtype):
                        self.assertEqual(lab.probe("dns", server, ZONE_NAME, qtype, transport),
                                         {"answers": zone_answer[qtype]})
        self.assertEqual(lab.curl(f"http://{ZONE_NAME}/"), (0, f"kestro-web {WEB4}\n"))
        self.assert_only_the_line()
        asked = lab.dns_queries(lab.inet_log)
        self.assertEqual({q["transport"] for q in asked}, {"udp", "tcp"})
        self.assertFalse([q for q in asked if q["source"] in (netlab.CLIENT4, netlab.CLIENT6)],
                         "the client reached the zone's resolver beside the line")
        self.line_saw(f":{DNS4}:53")

    def test_socket_bound_to_the_outer_link_goes_nowhere(self):
        # As systemd-resolved asks a link's own servers: past the rules, but
        # not past the guard.
        script = f"""
import socket, sys
def attempt(kind, address, port, payload):
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"c0")
    s.settimeout(2)
    try:
        s.connect((address, port))
        s.send(payload)
        s.recv(512)
        return "answered"
    except OSError as error:
        return type(error).__name__
    finally:
        s.close()
# A query for www.kestro.test, type A.
query = bytes.fromhex("abcd01000001000000000000" "03777777066b657374726f0474657374000001" "0001")
print(attempt(socket.SOCK_STREAM, "{WEB4}", 80, b"GET / HTTP/1.0\\r\\n\\r\\n"),
      attempt(socket.SOCK_DGRAM, "{LAN4}", 53, query),
      attempt(socket.SOCK_STREAM, "{LAN4}", 80, b"GET / HTTP/1.0\\r\\n\\r\\n"))
"""
        internet, resolver, lan = lab.client(sys.executable, "-c", script).stdout.split()
        self.assertEqual({"internet": internet != "answered", "resolver": resolver != "answered",
                          "lan": lan == "answered"},
                         {"internet": True, "resolver": True, "lan": True}, "blocked, reached")
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0, "reached the internet")
        self.assertEqual(lab.dns_queries(lab.lan_log), [], "the local resolver was asked")

    def test_a_network_joined_while_connected_is_local_too(self):
        def answered():
            try:
                return lab.probe("ping", "2001:db8:5::1") == {"answered": True}
            except netlab.LabError:  # refused at the sender
                return False
        self.assertFalse(answered())
        lab.ip(lab.lan_ns, "addr", "add", "2001:db8:5::1/64", "dev", "l0", "nodad")
        lab.ip(lab.client_ns, "addr", "add", "2001:db8:5::2/64", "dev", "c0", "nodad")
        try:
            self.assertTrue(eventually(answered, timeout=5), "the new subnet stayed blocked")
        finally:
            lab.ip(lab.client_ns, "addr", "del", "2001:db8:5::2/64", "dev", "c0")
            lab.ip(lab.lan_ns, "addr", "del", "2001:db8:5::1/64", "dev", "l0")

    def test_local_network_and_loopback_stay_reachable(self):
        for addr in (LAN4, LAN6):
            with self.subTest(ping=addr):
                self.assertEqual(lab.probe("ping", addr), {"answered": True})
        self.assertEqual(lab.curl(f"http://{LAN4}/"), (0, f"kestro-web {LAN4}\n"))
        self.assertEqual(lab.probe("udp-echo", LAN4, ECHO_PORT), {"echoed": True})
        self.assertEqual(lab.probe("loopback"), {"tcp4": True, "tcp6": True,
                                                 "udp4": True, "udp6": True})
        self.assertLessEqual(set(lab.leaked_destinations()), {LAN4, LAN6})
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0)


class ProcessEnds(LabCase):
    """How each end of kvt leaves the network: blocked until the client lets
    go, then as it was before."""

    def tearDown(self):
        lab.stop_kvt_runs()
        lab.release()

    def test_closing_the_stdout_reader_stops_it(self):
        run = lab.start_kvt()
        run.process.stdout.close()
        self.assertEqual(run.wait(), 0, run.stderr())
        self.assert_nothing_left()

    def test_a_signal_leaves_the_guard_until_release(self):
        for sig, status in ((signal.SIGTERM, 0), (signal.SIGHUP, 0),
                            (signal.SIGKILL, -signal.SIGKILL)):
            with self.subTest(sig.name):
                run = lab.start_kvt()
                run.process.send_signal(sig)
                self.assertEqual(run.wait(), status, run.stderr())
                self.assertTrue(eventually(lambda: not run.core_alive()), "the core outlived kvt")
                self.assert_blocked()
                self.release()

    def test_the_next_kvt_takes_over_a_killed_ones_guard(self):
        # The line by name: the guard left standing blocks the lookup, so the
        # next kvt finds the line's address in the guard's marker.
        named = lab.client_config(line=netlab.LINE_NAME)
        run = lab.start_kvt(named)
        run.process.kill()
        self.assertEqual(run.wait(), -signal.SIGKILL)
        self.assert_blocked()

        again = lab.start_kvt(named)
        self.assertEqual(lab.band_rules(), {"-4": BAND_RULES, "-6": BAND_RULES})
        self.assert_tunnel_carries()
        # A running tunnel's guard is not the release's to take.
        code, stderr = lab.release()
        self.assertEqual(code, 75, stderr)
        self.assertEqual(lab.guard_stands(), (True, True))
        self.assert_tunnel_carries()
        again.process.stdout.close()
        self.assertEqual(again.wait(), 0, again.stderr())
        self.assert_nothing_left()

    def test_someone_elses_rule_and_route_outlive_kvt(self):
        rule = ["rule", "add", "priority", "27505", "from", "192.0.2.123", "lookup", "main"]
        route = ["route", "add", "192.0.2.128/25", "dev", "c0", "table", str(netlab.KVT_TABLE)]
        lab.ip(lab.client_ns, *rule)
        lab.ip(lab.client_ns, *route)
        try:
            run = lab.start_kvt()
            run.process.stdout.close()
            self.assertEqual(run.wait(), 0, run.stderr())
            self.assertEqual(lab.band_rules()["-4"], [27505])
            self.assertEqual(lab.table_routes(), ["192.0.2.128/25 dev c0 scope link "])
        finally:
            lab.ip(lab.client_ns, "rule", "del", *rule[2:])
            lab.ip(lab.client_ns, "route", "del", *route[2:])
        self.assert_nothing_left()

    def test_ipv6_the_adapter_cannot_take_does_not_leave(self):
        # New links get no IPv6, the outer link keeps its own.
        lab.ns(lab.client_ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1")
        try:
            run = lab.start_kvt()
            self.assertNotIn("fdfe:", lab.ip(lab.client_ns, "addr", "show", KVT_ADAPTER).stdout)
            lab.reset_watch()
            self.assertNotEqual(lab.curl(f"http://[{WEB6}]/", timeout=3)[0], 0)
            udp = lab.client(sys.executable, os.path.join(netlab.HERE, "netprobe.py"),
                             "udp-echo", WEB6, str(ECHO_PORT), check=False)
            self.assertIn("PermissionError", udp.stderr, "refused at the sender")
            self.assertEqual(lab.leaked_destinations(), [])
            self.assertEqual(lab.counters(lab.inet_ns)["other"], 0, "IPv6 left beside the line")
            self.assert_tunnel_carries()
            run.process.stdout.close()
            self.assertEqual(run.wait(), 0, run.stderr())
        finally:
            lab.ns(lab.client_ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=0")
        self.assert_nothing_left()

    def test_core_in_a_folder_its_user_cannot_enter_still_runs(self):
        # A checkout in root's home, say: kvt opens the core as root and the
        # core's user runs it from that descriptor.
        private = tempfile.mkdtemp(prefix="kvt-core-", dir=lab.tmp)
        os.chmod(private, 0o700)
        shutil.copy2(os.path.join(lab.v2ray_dir, "v2ray"), private)
        run = lab.start_kvt(core_dir=private)
        self.assert_tunnel_carries()
        run.process.stdout.close()
        self.assertEqual(run.wait(), 0, run.stderr())
        self.assert_nothing_left()

    def test_its_parent_dying_stops_it(self):
        # Its stdout reader (this process) stays: only the parent goes.
        run = lab.start_kvt(under_shell=True)
        self.assertIsNotNone(run.pid)
        run.process.kill()
        run.process.wait()
        self.assertTrue(eventually(lambda: not run.alive(), timeout=10), run.stderr())
        # Its reader is still there: the parent's end is no wish of the user.
        self.assert_blocked()
        self.release()

    def test_core_ending_ends_kvt_with_69_at_once(self):
        run = lab.start_kvt()
        core = run.core_pid()
        self.assertIsNotNone(core, "kvt has no child process")
        os.kill(core, signal.SIGKILL)
        killed = time.monotonic()
        self.assertEqual(run.wait(), 69, run.stderr())
        # Its teardown included; a poll once a second would take longer.
        self.assertLess(time.monotonic() - killed, 0.9)
        self.assert_blocked()
        self.release()

    def test_second_kvt_is_refused_with_75_and_breaks_nothing(self):
        first = lab.start_kvt()
        rules = lab.band_rules()
        second = lab.start_kvt(wait_ready=False)
        self.assertEqual(second.wait(), 75, second.stderr())
        self.assertIsNone(first.process.poll(), first.stderr())
        self.assertTrue(lab.has_adapter())
        self.assertEqual(lab.band_rules(), rules)
        self.assert_tunnel_carries()
        first.process.stdout.close()
        self.assertEqual(first.wait(), 0, first.stderr())
        self.assert_nothing_left()


if __name__ == "__main__":
    KVT, rest = netlab.driver_start(sys.argv, skip_reason, SKIPPED)
    started = time.monotonic()
    program = unittest.main(argv=rest, exit=False, verbosity=2)
    print(f"netns end-to-end: {time.monotonic() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
