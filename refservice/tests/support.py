"""Shared test helpers: a service on a free loopback port, and a small client
that decorates and signs requests the way the desktop client does. The
signing and decryption here are written from the client's rules, not taken
from the service's modules, so a fault in one does not hide in the other."""
import base64
import hashlib
import http.client
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import quote_plus

REFSERVICE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if REFSERVICE_DIR not in sys.path:
    sys.path.insert(0, REFSERVICE_DIR)

from kestro_ref.config import parse_config  # noqa: E402
from kestro_ref.server import create_server  # noqa: E402

SECRET = "test-secret-0123456789abcdefghij"
PAYLOAD_KEY = "0123456789abcdef"
CONFIG_TEXT = f"""\
# configuration used by the service's own tests
app_id = test.kestro.Client
api_host_a = 127.0.0.1
api_host_b = 127.0.0.2
api_host_c = 127.0.0.3
signing_secret = {SECRET}
payload_key = {PAYLOAD_KEY}
website = http://127.0.0.1:5087
download_site = http://127.0.0.1:5087
chat_page = http://127.0.0.1:5087/chat.html
connectivity_endpoint = http://127.0.0.1:5087/generate_204
"""
CONFIG = parse_config(CONFIG_TEXT, "test")

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Chrome/112.0.0.0 Safari/537.36")
DEMO = ("demo@kestro.test", "demo1234")


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def aes_decrypt(b64_text, key=PAYLOAD_KEY):
    """AES-128-CBC, zero IV, PKCS#7, as the client decrypts payloads."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    raw = base64.b64decode(b64_text, validate=True)
    decryptor = Cipher(algorithms.AES(key.encode()), modes.CBC(b"\0" * 16)).decryptor()
    plain = decryptor.update(raw) + decryptor.finalize()
    pad = plain[-1]
    if not 1 <= pad <= 16 or plain[-pad:] != bytes([pad]) * pad:
        raise ValueError("bad padding")
    return plain[:-pad].decode("utf-8", "replace")


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def json(self):
        return json.loads(self.body.decode("utf-8"))


class Client:
    """Speaks to the service like the desktop client: the user agent, the raw
    token and the ten signed query parameters on every API request."""

    def __init__(self, host, port, token=None, device_id="test-device-1",
                 dn="tester's Debian", os_name="linux"):
        self.host, self.port = host, port
        self.token = token
        self.device_id = device_id
        self.dn = dn
        self.os_name = os_name

    def params(self, method, path, t=None, sign=None):
        t = int(round(time.time())) if t is None else t
        return [
            ("aff", ""),
            ("did", md5_hex(self.device_id) if self.device_id else ""),
            ("country", "US"),
            ("language", "en-US"),
            ("os", self.os_name),
            ("osv", "6.1.0-18-amd64 #1 SMP Debian"),
            ("dn", self.dn),
            ("version", "7"),
            ("sign", sign if sign is not None else md5_hex(f"{method}{path}{t}{SECRET}")),
            ("_t", str(t)),
        ]

    def raw(self, method, target, body=None, headers=None, timeout=5):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            response = conn.getresponse()
            return Answer(response.status, dict(response.getheaders()), response.read())
        finally:
            conn.close()

    def api(self, method, name, body=None, *, params=None, t=None, sign=None,
            token="default", headers=None, timeout=5):
        path = "/api/v1/user/" + name
        pairs = params if params is not None else self.params(method, path, t, sign)
        query = "&".join(f"{quote_plus(k)}={quote_plus(v)}" for k, v in pairs)
        sent = {"user-agent": USER_AGENT}
        token = self.token if token == "default" else token
        if token:
            sent["Authorization"] = token
        data = None
        if body is not None:
            data = json.dumps(body).encode("utf-8")
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        return self.raw(method, f"{path}?{query}", data, sent, timeout)

    def call(self, method, name, body=None, **kwargs):
        """The decoded envelope of a 200 answer; fails the test otherwise."""
        answer = self.api(method, name, body, **kwargs)
        if answer.status != 200:
            raise AssertionError(f"{method} {name}: HTTP {answer.status} {answer.body!r}")
        return answer.json

    def dev(self, method, path, body=None):
        data = json.dumps(body).encode("utf-8") if body is not None else None
        answer = self.raw(method, path, data, {"Content-Type": "application/json"} if data else {})
        return answer.status, (answer.json if answer.body else None)

    def login(self, email=DEMO[0], password=DEMO[1]):
        env = self.call("POST", "login", {"email": email, "password": password})
        if env["code"] != 200:
            raise AssertionError(f"login failed with code {env['code']}")
        user = env["entities"]
        if env.get("encrypted") is True:
            user = json.loads(aes_decrypt(user))
        self.token = user["token"]
        return env


class ServiceCase(unittest.TestCase):
    """One in-process service per test class, reset before every test."""
    host = "127.0.0.1"
    encrypt = False
    line_server = ("127.0.0.1", 10086)
    dns_servers = ()

    @classmethod
    def setUpClass(cls):
        cls.state_dir = tempfile.mkdtemp(prefix="refservice-test-")
        cls.server = create_server(CONFIG, cls.host, 0, cls.state_dir, cls.encrypt,
                                   cls.line_server, dns_servers=cls.dns_servers)
        cls.port = cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever,
                                      kwargs={"poll_interval": 0.05}, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.thread.join(5)
        shutil.rmtree(cls.state_dir, ignore_errors=True)

    def setUp(self):
        self.client = self.new_client()
        status, _ = self.client.dev("POST", "/dev/reset")
        self.assertEqual(status, 200)
        self.server.service.update_settings({"encrypt": self.encrypt})

    def new_client(self, **kwargs):
        return Client(self.host, self.port, **kwargs)

    def request_log(self):
        return self.client.dev("GET", "/dev/requests")[1]


def free_port(host="127.0.0.1"):
    with socket.socket() as sock:
        sock.bind((host, 0))
        return sock.getsockname()[1]
