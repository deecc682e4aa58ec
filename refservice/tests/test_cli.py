"""The command line: start-up output, options, refusals, and the
configuration file shared with the client build."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from kestro_ref.config import DEFAULT_PATH, ConfigError, load_config, parse_config
from tests.support import CONFIG_TEXT, Client, aes_decrypt, free_port

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "kestro_refservice.py")


class CommandLineTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="refservice-cli-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.config = os.path.join(self.dir, "test.conf")
        with open(self.config, "w", encoding="utf-8") as handle:
            handle.write(CONFIG_TEXT)

    def start(self, *args):
        process = subprocess.Popen([sys.executable, SCRIPT, "--config", self.config,
                                    "--quiet", *args],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def stop():
            # SIGTERM lets the service remove its temporary state folder.
            if process.poll() is None:
                process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(10)
            process.stdout.close()
            process.stderr.close()
        self.addCleanup(stop)
        return process

    def test_start_on_any_loopback_address_and_stop_cleanly(self):
        state = os.path.join(self.dir, "state")
        process = self.start("--host", "127.0.0.57", "--port", "0", "--state-dir", state)
        first = process.stdout.readline()
        match = re.fullmatch(r"listening on http://127\.0\.0\.57:(\d+)\n", first)
        self.assertIsNotNone(match, first)
        self.assertIn("demo@kestro.test / demo1234", process.stdout.readline())

        client = Client("127.0.0.57", int(match.group(1)))
        self.assertEqual(client.login()["code"], 200)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(10), 0)
        self.assertTrue(os.path.exists(os.path.join(state, "state.json")))
        with open(os.path.join(state, "requests.jsonl"), encoding="utf-8") as handle:
            self.assertEqual(json.loads(handle.readline())["signature"], "valid")

    def test_encrypt_flag(self):
        port = free_port()
        process = self.start("--port", str(port), "--encrypt",
                             "--line-server", "127.0.0.9:4000")
        self.assertEqual(process.stdout.readline(), f"listening on http://127.0.0.1:{port}\n")
        client = Client("127.0.0.1", port)
        client.login()
        env = client.call("POST", "line/connect", {"lid": "sg-sin-1", "mode": "global",
                                                   "ads": 0, "interfaces": "proxy"})
        self.assertIs(env["encrypted"], True)
        line = json.loads(aes_decrypt(env["entities"]))
        self.assertEqual((line["host"], line["port"]), ("127.0.0.9", 4000))
        self.assertIn('"address":"127.0.0.9","port":4000', line["data"])

    def test_line_server_on_a_test_network_and_a_dns_section(self):
        port = free_port()
        process = self.start("--port", str(port), "--line-server", "[2001:db8:2::10]:4000",
                             "--dns", "203.0.113.53")
        self.assertEqual(process.stdout.readline(), f"listening on http://127.0.0.1:{port}\n")
        client = Client("127.0.0.1", port)
        client.login()
        env = client.call("POST", "line/connect", {"lid": "sg-sin-1", "mode": "global",
                                                   "ads": 0, "interfaces": "tun"})
        line = env["entities"]
        self.assertEqual((line["host"], line["port"]), ("2001:db8:2::10", 4000))
        self.assertEqual(json.loads(line["data"])["dns"], {"servers": ["203.0.113.53"]})

    def test_refusals(self):
        short = os.path.join(self.dir, "short.conf")
        with open(short, "w", encoding="utf-8") as handle:
            handle.write(CONFIG_TEXT.replace("signing_secret = test-", "signing_secret = "))
        busy = free_port()
        cases = [
            ("public address", ["--host", "0.0.0.0"], "loopback"),
            ("private network", ["--host", "192.168.1.10"], "loopback"),
            ("host name", ["--host", "localhost"], "loopback"),
            ("line server off loopback", ["--line-server", "10.0.0.1:10086"], "loopback"),
            ("line server beside a test network", ["--line-server", "203.0.114.1:10086"],
             "test network"),
            ("DNS server by name", ["--dns", "dns.kestro.test"], "not an IP address"),
            ("line server without port", ["--line-server", "127.0.0.1"], "HOST:PORT"),
            ("short secret", ["--config", short], "32 characters"),
            ("missing config", ["--config", os.path.join(self.dir, "none.conf")],
             "cannot read"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                run = subprocess.run([sys.executable, SCRIPT, "--config", self.config,
                                      "--port", str(busy), *args],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertIn(message, run.stderr)

    def test_port_in_use(self):
        process = self.start("--port", "0")
        port = int(process.stdout.readline().rsplit(":", 1)[1])
        run = subprocess.run([sys.executable, SCRIPT, "--config", self.config,
                              "--port", str(port)], capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("cannot listen", run.stderr)


class ConfigFileTests(unittest.TestCase):
    def test_the_project_configuration_reads(self):
        config = load_config(DEFAULT_PATH)
        self.assertEqual(len(config["signing_secret"]), 32)
        self.assertEqual(len(config["payload_key"]), 16)
        # The release example too, so a build made from it has a service to match.
        example = load_config(os.path.join(os.path.dirname(DEFAULT_PATH), "release.example.conf"))
        self.assertTrue(all(url.strip().startswith("https://")
                            for url in example["api_base_urls"].split(",")))

    def test_malformed_files(self):
        cases = [
            ("unknown key", CONFIG_TEXT + "colour = blue\n", "unknown key"),
            ("missing key", CONFIG_TEXT.replace("chat_page", "# chat_page"), "missing keys"),
            ("no equals sign", CONFIG_TEXT + "website http://x\n", "cannot read line"),
            ("long payload key", CONFIG_TEXT.replace("payload_key = 0123456789abcdef",
                                                     "payload_key = 0123456789abcdefg"),
             "16 characters"),
            ("not ASCII", CONFIG_TEXT.replace("website = http", "website = hä"),
             "printable ASCII"),
            ("list and host names", CONFIG_TEXT + "api_base_urls = https://a.example\n",
             "exclude each other"),
            ("a host name missing", CONFIG_TEXT.replace("api_host_b", "# api_host_b"),
             "missing keys: api_host_b"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ConfigError, message):
                    parse_config(text)
        spaced = parse_config(CONFIG_TEXT.replace("website = http://127.0.0.1:5087",
                                                  "  website\t=  http://127.0.0.1:5087/  "))
        self.assertEqual(spaced["website"], "http://127.0.0.1:5087")
