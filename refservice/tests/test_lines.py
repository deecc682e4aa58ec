"""The line list and the proxy core configuration handed out by lineConnect."""
import json
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from kestro_ref.server import create_server
from tests.support import CONFIG, ServiceCase, free_port

LINE_KEYS = ["lid", "name", "country", "type", "host", "port", "online", "data"]


def connect_body(lid="us-sjc-1", mode="auto", ads=0, interfaces="proxy"):
    return {"lid": lid, "mode": mode, "ads": ads, "interfaces": interfaces}


class LineTests(ServiceCase):
    def setUp(self):
        super().setUp()
        self.client.login()

    def test_line_list(self):
        lines = self.client.call("GET", "lines")["entities"]
        self.assertGreaterEqual(len(lines), 3)
        for line in lines:
            with self.subTest(line.get("lid")):
                self.assertEqual(list(line), LINE_KEYS)
                self.assertRegex(line["country"], r"^[A-Z]{2}$")
                self.assertIn(line["type"], (0, 1, 2, 3))
                self.assertIsInstance(line["online"], bool)
                self.assertIsInstance(line["port"], int)
                self.assertIsNone(line["data"])
        self.assertEqual(len({line["lid"] for line in lines}), len(lines))
        self.assertIn(False, [line["online"] for line in lines])
        self.assertEqual(self.client.api("GET", "lines", token=None).json["code"], 1002)

    def connect_config(self, **body):
        env = self.client.call("POST", "line/connect", connect_body(**body))
        self.assertEqual((env["code"], env["result"]), (200, True))
        self.assertEqual(list(env["entities"]), LINE_KEYS)
        self.assertIsInstance(env["entities"]["data"], str)
        return json.loads(env["entities"]["data"])

    def test_configuration_follows_mode_and_ads(self):
        server_config = self.client.dev("GET", "/dev/line-server-config")[1]
        vmess_in = server_config["inbounds"][0]
        self.assertEqual((vmess_in["protocol"], vmess_in["listen"], vmess_in["port"]),
                         ("vmess", "127.0.0.1", 10086))
        self.assertEqual(server_config["outbounds"][0]["protocol"], "freedom")
        server_user = vmess_in["settings"]["clients"][0]

        for mode in ("auto", "global"):
            for ads in (0, 1):
                with self.subTest(mode=mode, ads=ads):
                    config = self.connect_config(mode=mode, ads=ads)
                    inbounds = {(i["protocol"], i["listen"], i["port"])
                                for i in config["inbounds"]}
                    self.assertEqual(inbounds, {("socks", "127.0.0.1", 10808),
                                                ("http", "127.0.0.1", 10809)})
                    first = config["outbounds"][0]
                    self.assertEqual(first["protocol"], "vmess")
                    peer = first["settings"]["vnext"][0]
                    self.assertEqual((peer["address"], peer["port"]), ("127.0.0.1", 10086))
                    self.assertEqual(peer["users"][0]["id"], server_user["id"])
                    self.assertEqual(peer["users"][0]["alterId"], 0)

                    tags = {o["tag"] for o in config["outbounds"]}
                    rules = config["routing"]["rules"]
                    self.assertTrue({r["outboundTag"] for r in rules} <= tags)
                    blocked = [r for r in rules if r["outboundTag"] == "block"]
                    direct_ips = [ip for r in rules if r["outboundTag"] == "direct"
                                  for ip in r.get("ip", [])]
                    self.assertEqual(bool(blocked), ads == 1)
                    self.assertEqual("127.0.0.0/8" in direct_ips, mode == "auto")
                    text = json.dumps(config)
                    self.assertNotIn("geoip", text)
                    self.assertNotIn("geosite", text)
                    self.assertNotIn("dns", config)

    def test_tunnel_gets_the_proxy_configuration(self):
        # The tunnel program patches what it needs itself, so the service
        # must not hand it anything different.
        for mode in ("auto", "global"):
            for ads in (0, 1):
                with self.subTest(mode=mode, ads=ads):
                    self.assertEqual(self.connect_config(mode=mode, ads=ads, interfaces="tun"),
                                     self.connect_config(mode=mode, ads=ads,
                                                         interfaces="proxy"))

    def test_refused_connections(self):
        self.client.dev("POST", "/dev/user", {"email": "late@kestro.test", "password": "late-1",
                                              "expired_at": int(time.time()) - 60})
        late = self.new_client(device_id="late")
        late.login("late@kestro.test", "late-1")
        cases = [
            ("offline line", self.client, connect_body(lid="hk-hkg-1"), 10012),
            ("unknown line", self.client, connect_body(lid="xx-nowhere"), 10012),
            ("unknown mode", self.client, connect_body(mode="smart"), 10012),
            ("expired account", late, connect_body(), 10011),
        ]
        for name, client, body, code in cases:
            with self.subTest(name):
                env = client.call("POST", "line/connect", body)
                self.assertEqual((env["code"], env["result"]), (code, False))
        answer = self.client.api("POST", "line/connect", dict(connect_body(), ads="1"))
        self.assertEqual(answer.status, 400)

    @unittest.skipUnless(shutil.which("v2ray"), "v2ray is not installed")
    def test_v2ray_accepts_both_configurations(self):
        configs = [self.connect_config(mode=m, ads=a) for m in ("auto", "global")
                   for a in (0, 1)]
        configs.append(self.client.dev("GET", "/dev/line-server-config")[1])
        for config in configs:
            with self.subTest(config=json.dumps(config)[:60]), \
                    tempfile.NamedTemporaryFile("w", suffix=".json") as handle:
                json.dump(config, handle)
                handle.flush()
                run = subprocess.run(["v2ray", "-test", "-config", handle.name],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


class TestNetworkLineTests(ServiceCase):
    """A service set up for tests that build their own networks: the line
    server on a documentation address, and a "dns" section asked for."""
    line_server = ("2001:db8:2::10", 10086)
    dns_servers = ("203.0.113.53", "2001:db8:2::53")

    def setUp(self):
        super().setUp()
        self.client.login()

    def test_configurations_point_there_and_carry_the_dns_section(self):
        for interfaces in ("proxy", "tun"):
            with self.subTest(interfaces):
                env = self.client.call("POST", "line/connect",
                                       connect_body(mode="global", interfaces=interfaces))
                config = json.loads(env["entities"]["data"])
                peer = config["outbounds"][0]["settings"]["vnext"][0]
                self.assertEqual((peer["address"], peer["port"]), self.line_server)
                self.assertEqual(config["dns"], {"servers": list(self.dns_servers)})
        vmess_in = self.client.dev("GET", "/dev/line-server-config")[1]["inbounds"][0]
        self.assertEqual((vmess_in["listen"], vmess_in["port"]), self.line_server)

    @unittest.skipUnless(shutil.which("v2ray"), "v2ray is not installed")
    def test_v2ray_accepts_the_dns_section(self):
        env = self.client.call("POST", "line/connect", connect_body(interfaces="tun"))
        with tempfile.NamedTemporaryFile("w", suffix=".json") as handle:
            handle.write(env["entities"]["data"])
            handle.flush()
            run = subprocess.run(["v2ray", "-test", "-config", handle.name],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


class LineServerPlaceTests(unittest.TestCase):
    def test_only_loopback_and_test_networks(self):
        cases = [
            ("127.0.0.9", True), ("192.0.2.1", True), ("198.51.100.254", True),
            ("203.0.113.10", True), ("2001:db8::1", True), ("2001:db8:ffff::1", True),
            # Neighbours of the test networks are real, routed addresses.
            ("192.0.3.1", False), ("198.51.101.1", False), ("203.0.114.1", False),
            ("2001:db9::1", False), ("10.0.0.1", False), ("0.0.0.0", False),
            ("::1", False), ("::ffff:192.0.2.1", False), ("line.kestro.test", False),
        ]
        for host, accepted in cases:
            with self.subTest(host), tempfile.TemporaryDirectory() as state:
                if accepted:
                    create_server(CONFIG, "127.0.0.1", 0, state, line_server=(host, 1)).server_close()
                else:
                    with self.assertRaisesRegex(ValueError, "test network"):
                        create_server(CONFIG, "127.0.0.1", 0, state, line_server=(host, 1))
        with tempfile.TemporaryDirectory() as state, \
                self.assertRaisesRegex(ValueError, "not an IP address"):
            create_server(CONFIG, "127.0.0.1", 0, state, dns_servers=["dns.kestro.test"])


def port_free(port):
    with socket.socket() as sock:
        # Connections left in TIME_WAIT by an earlier run do not stop the core
        # from listening, so they must not make the port look taken either.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def wait_for_port(port, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError(f"nothing listens on port {port}")


def via_http_proxy(url):
    request = f"GET {url} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode()
    with socket.create_connection(("127.0.0.1", 10809), timeout=5) as sock:
        sock.sendall(request)
        return sock.recv(200)


def via_socks(host, port, path):
    with socket.create_connection(("127.0.0.1", 10808), timeout=5) as sock:
        sock.sendall(b"\x05\x01\x00")
        if sock.recv(2) != b"\x05\x00":
            return b""
        sock.sendall(b"\x05\x01\x00\x01" + socket.inet_aton(host) + port.to_bytes(2, "big"))
        if sock.recv(10)[:2] != b"\x05\x00":
            return b""
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        return sock.recv(200)


@unittest.skipUnless(shutil.which("v2ray"), "v2ray is not installed")
class TunnelTests(ServiceCase):
    """Runs the handed-out configuration against the line server's, and checks
    that traffic really goes through the line in global mode and past it in
    auto mode."""

    @classmethod
    def setUpClass(cls):
        cls.line_server = ("127.0.0.1", free_port())
        super().setUpClass()

    def start_v2ray(self, config):
        # Started the way the client starts its proxy core: "run", config on stdin.
        process = subprocess.Popen(["v2ray", "run"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Like the client: the configuration, one line feed, then end of input.
        process.stdin.write(json.dumps(config).encode() + b"\n")
        process.stdin.close()

        def stop():
            process.terminate()
            process.wait(10)
        self.addCleanup(stop)
        return stop

    def core(self, mode):
        self.client.login()
        env = self.client.call("POST", "line/connect", connect_body(mode=mode))
        stop = self.start_v2ray(json.loads(env["entities"]["data"]))
        wait_for_port(10808)
        wait_for_port(10809)
        return stop

    def answers(self, fetch):
        try:
            return fetch().startswith(b"HTTP/1.1 204")
        except OSError:
            return False

    def test_traffic_takes_the_line_only_in_global_mode(self):
        if not (port_free(10808) and port_free(10809)):
            self.skipTest("ports 10808/10809 are taken")
        stop_line = self.start_v2ray(self.client.dev("GET", "/dev/line-server-config")[1])
        wait_for_port(self.line_server[1])
        url = f"http://127.0.0.1:{self.port}/generate_204"
        via_http = lambda: via_http_proxy(url)  # noqa: E731
        via_socks5 = lambda: via_socks("127.0.0.1", self.port, "/generate_204")  # noqa: E731

        stop_core = self.core("global")
        self.assertTrue(self.answers(via_http))
        self.assertTrue(self.answers(via_socks5))
        stop_line()
        self.assertFalse(self.answers(via_http))
        stop_core()

        self.core("auto")
        # Loopback destinations bypass the line in auto mode.
        self.assertTrue(self.answers(via_http))
        self.assertTrue(self.answers(via_socks5))
