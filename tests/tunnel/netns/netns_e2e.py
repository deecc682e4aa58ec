#!/usr/bin/env python3
"""The tunnel program kvt for real, as root, in network namespaces (see
netlab.py): with no proxy setting anywhere, TCP and UDP over both families
and name lookups take the line and nothing else leaves the computer, the
local network and loopback stay reachable, and however kvt ends it leaves
the network as it found it.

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
BAND_RULES = [27500, 27501, 27502, 27503, 27504]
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

    def assert_nothing_left(self, rules_allowed=False):
        eventually(lambda: not lab.has_adapter())
        self.assertFalse(lab.has_adapter(), f"{KVT_ADAPTER} is still there")
        self.assertEqual(lab.table_routes(), [])
        if not rules_allowed:
            self.assertEqual(lab.band_rules(), {"-4": [], "-6": []})
        self.assertEqual([t for t in lab.nft_tables() if t], ["table inet kzwatch"])
        self.assertTrue(eventually(lambda: not any(r.core_alive() for r in lab.kvt_runs)),
                        "a core outlived its kvt")
        self.assert_direct_network_works()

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

    def test_adapter_table_and_rules_are_in_place(self):
        self.assertEqual(lab.band_rules(), {"-4": BAND_RULES, "-6": BAND_RULES})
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
    """However kvt ends, the computer's network is as it was before."""

    def tearDown(self):
        lab.stop_kvt_runs()

    def test_closing_the_stdout_reader_stops_it(self):
        run = lab.start_kvt()
        run.process.stdout.close()
        self.assertEqual(run.wait(), 0, run.stderr())
        self.assert_nothing_left()

    def test_signals_stop_it(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                run = lab.start_kvt()
                run.process.send_signal(sig)
                self.assertEqual(run.wait(), 0, run.stderr())
                self.assert_nothing_left()

    def test_killed_kvt_leaves_rules_that_fall_through_and_the_next_start_removes_them(self):
        run = lab.start_kvt()
        run.process.kill()
        self.assertEqual(run.wait(), -signal.SIGKILL)
        self.assert_nothing_left(rules_allowed=True)

        again = lab.start_kvt()
        self.assertEqual(lab.band_rules(), {"-4": BAND_RULES, "-6": BAND_RULES})
        self.assert_tunnel_carries()
        again.process.terminate()
        self.assertEqual(again.wait(), 0, again.stderr())
        self.assert_nothing_left()

    def test_core_in_a_folder_its_user_cannot_enter_still_runs(self):
        # A checkout in root's home, say: kvt opens the core as root and the
        # core's user runs it from that descriptor.
        private = tempfile.mkdtemp(prefix="kvt-core-", dir=lab.tmp)
        os.chmod(private, 0o700)
        shutil.copy2(os.path.join(lab.v2ray_dir, "v2ray"), private)
        run = lab.start_kvt(core_dir=private)
        self.assert_tunnel_carries()
        run.process.terminate()
        self.assertEqual(run.wait(), 0, run.stderr())
        self.assert_nothing_left()

    def test_its_parent_dying_stops_it(self):
        # Its stdout reader (this process) stays: only the parent goes.
        run = lab.start_kvt(under_shell=True)
        self.assertIsNotNone(run.pid)
        run.process.kill()
        run.process.wait()
        self.assertTrue(eventually(lambda: not run.alive(), timeout=10), run.stderr())
        self.assert_nothing_left()

    def test_core_ending_ends_kvt_with_69(self):
        run = lab.start_kvt()
        core = run.core_pid()
        self.assertIsNotNone(core, "kvt has no child process")
        os.kill(core, signal.SIGKILL)
        self.assertEqual(run.wait(), 69, run.stderr())
        self.assert_nothing_left()

    def test_second_kvt_is_refused_with_75_and_breaks_nothing(self):
        first = lab.start_kvt()
        rules = lab.band_rules()
        second = lab.start_kvt(wait_ready=False)
        self.assertEqual(second.wait(), 75, second.stderr())
        self.assertIsNone(first.process.poll(), first.stderr())
        self.assertTrue(lab.has_adapter())
        self.assertEqual(lab.band_rules(), rules)
        self.assert_tunnel_carries()
        first.process.terminate()
        self.assertEqual(first.wait(), 0, first.stderr())
        self.assert_nothing_left()


if __name__ == "__main__":
    KVT, rest = netlab.driver_start(sys.argv, skip_reason, SKIPPED)
    started = time.monotonic()
    program = unittest.main(argv=rest, exit=False, verbosity=2)
    print(f"netns end-to-end: {time.monotonic() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
