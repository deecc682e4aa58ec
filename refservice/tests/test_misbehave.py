"""Faults switched on through /dev/misbehave."""
import base64
import binascii
import http.client
import json
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from urllib.parse import quote_plus, urlsplit

from tests.support import ServiceCase, aes_decrypt


class MisbehaveTests(ServiceCase):
    def fault(self, **setting):
        status, current = self.client.dev("POST", "/dev/misbehave", setting)
        self.assertEqual(status, 200, current)
        return current

    def test_hang_holds_the_connection_without_answer(self):
        self.fault(mode="hang", count=1)
        started = time.time()
        with self.assertRaises(socket.timeout):
            self.client.api("GET", "plan", timeout=1)
        self.assertLess(time.time() - started, 3)
        # The fault was for one request; the next one is answered at once.
        self.assertEqual(self.client.call("GET", "plan")["code"], 200)
        self.assertEqual(self.request_log()[0]["fault"], "hang")

    def test_close_drops_the_connection(self):
        self.fault(mode="close")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.client.api("GET", "plan")

    def test_status_faults(self):
        cases = [({"status": 500}, 500, 500), ({"status": 403, "code": 1003}, 403, 1003),
                 ({"status": 403, "code": 1001}, 403, 1001), ({"status": 502}, 502, 502)]
        for setting, status, code in cases:
            with self.subTest(setting=setting):
                self.fault(mode="status", count=1, **setting)
                answer = self.client.api("GET", "plan")
                self.assertEqual((answer.status, answer.json["code"]), (status, code))
        self.fault(mode="status", status=503, body="down for maintenance",
                   content_type="text/plain")
        answer = self.client.api("GET", "plan")
        self.assertEqual((answer.status, answer.body), (503, b"down for maintenance"))

    def test_not_json_and_no_code(self):
        self.fault(mode="not_json", count=1)
        answer = self.client.api("GET", "plan")
        self.assertEqual(answer.status, 200)
        self.assertTrue(answer.headers["Content-Type"].startswith("application/json"))
        with self.assertRaises(ValueError):
            json.loads(answer.body)

        self.fault(mode="no_code", count=1)
        env = self.client.call("GET", "plan")
        self.assertNotIn("code", env)
        self.assertEqual(len(env["entities"]), 6)

    def test_wrong_type(self):
        self.client.login()
        cases = [
            # endpoint, fault, where to look, member, expected type
            ("lines", {}, "record", "lid", int),
            ("lines", {"member": "port"}, "record", "port", str),
            ("plan", {"member": "price"}, "record", "price", str),
            ("info", {"member": "expired"}, "record", "expired", str),
            ("islogin", {"member": "code"}, "envelope", "code", str),
            ("notice", {"member": "timestamp"}, "envelope", "timestamp", str),
        ]
        for name, extra, where, member, kind in cases:
            with self.subTest(name=name, member=member):
                self.fault(mode="wrong_type", count=1, **extra)
                env = self.client.call("GET", name)
                holder = env
                if where == "record":
                    holder = env["entities"][0] if isinstance(env["entities"], list) \
                        else env["entities"]
                self.assertIsInstance(holder[member], kind)
                self.assertEqual(self.request_log()[-1]["fault_member"], member)
        # A plain envelope without payload gets its timestamp spoilt instead.
        self.fault(mode="wrong_type", count=1)
        env = self.client.call("POST", "send_verify",
                               {"email": "t@kestro.test", "password": "", "password2": "",
                                "email_code": "", "invite_code": ""})
        self.assertIsInstance(env["timestamp"], str)

    def test_wrong_type_inside_an_encrypted_payload(self):
        self.server.service.update_settings({"encrypt": True})
        self.fault(mode="wrong_type", member="pid", count=1)
        env = self.client.call("GET", "plan")
        self.assertIsInstance(json.loads(aes_decrypt(env["entities"]))[0]["pid"], str)

    def test_bad_ciphertext_variants(self):
        def not_base64(text):
            with self.assertRaises(binascii.Error):
                base64.b64decode(text, validate=True)

        def bad_padding(text):
            self.assertEqual(len(base64.b64decode(text, validate=True)) % 16, 0)
            with self.assertRaisesRegex(ValueError, "padding"):
                aes_decrypt(text)

        def bad_length(text):
            self.assertNotEqual(len(base64.b64decode(text, validate=True)) % 16, 0)

        for variant, check in (("not_base64", not_base64), ("bad_padding", bad_padding),
                               ("bad_length", bad_length)):
            with self.subTest(variant):
                self.fault(mode="bad_ciphertext", variant=variant, count=1)
                env = self.client.call("GET", "plan")
                self.assertEqual((env["code"], env["encrypted"]), (200, True))
                check(env["entities"])

    def test_count_and_path_filter(self):
        self.fault(mode="status", status=500, count=2, path="/api/v1/user/plan")
        self.assertEqual(self.client.api("GET", "notice").status, 200)
        self.assertEqual([self.client.api("GET", "plan").status for _ in range(3)],
                         [500, 500, 200])
        self.assertEqual(self.client.dev("GET", "/dev/misbehave")[1]["mode"], "none")

        self.fault(mode="status", status=500, path="/api/v1/user/")
        self.assertEqual(self.client.api("GET", "plan").status, 500)
        self.assertEqual(self.client.raw("GET", "/generate_204").status, 204)
        # Development routes stay reachable whatever fault is on.
        self.assertEqual(self.client.dev("GET", "/dev/misbehave")[0], 200)
        self.fault(mode="none")
        self.assertEqual(self.client.api("GET", "plan").status, 200)

    def test_faults_on_web_routes(self):
        self.fault(mode="status", status=503, count=1, path="/generate_204")
        self.assertEqual(self.client.raw("GET", "/generate_204").status, 503)
        self.fault(mode="wrong_type", count=1, path="/update")
        document = json.loads(base64.b64decode(self.client.raw("GET", "/update").body.strip()))
        self.assertIsInstance(document["mac"]["version"], str)
        self.fault(mode="bad_ciphertext", count=1, path="/update")
        with self.assertRaises(binascii.Error):
            base64.b64decode(self.client.raw("GET", "/update").body.strip(), validate=True)
        # Faults that need an envelope are not spent on pages without one.
        self.fault(mode="no_code", count=1)
        self.assertEqual(self.client.raw("GET", "/terms.html").status, 200)
        self.assertNotIn("code", self.client.call("GET", "plan"))

    def test_invalid_fault_settings_are_refused(self):
        for setting in ({"mode": "explode"}, {"mode": "status"},
                        {"mode": "status", "status": 42},
                     {"mode": "close", "count": 0}, {"mode": "bad_ciphertext", "variant": "x"}):
            with self.subTest(setting=setting):
                self.assertEqual(self.client.dev("POST", "/dev/misbehave", setting)[0], 400)
        self.assertEqual(self.client.dev("GET", "/dev/misbehave")[1], {"mode": "none"})


# ----- hostile answers: an endless body, a redirect to another origin -------

class HostileAnswerTests(ServiceCase):
    def fault(self, **setting):
        status, current = self.client.dev("POST", "/dev/misbehave", setting)
        self.assertEqual(status, 200, current)
        return current

    def open_api(self, name, token=None):
        """Sends a signed GET and returns the connection and its response,
        headers read, body not."""
        path = "/api/v1/user/" + name
        query = "&".join(f"{k}={quote_plus(v)}" for k, v in self.client.params("GET", path))
        conn = http.client.HTTPConnection(self.host, self.port, timeout=5)
        headers = {"Authorization": token} if token else {}
        conn.request("GET", f"{path}?{query}", headers=headers)
        return conn, conn.getresponse()

    def test_endless_answer_streams_past_any_sane_size(self):
        self.fault(mode="endless", path="/api/v1/user/lines")
        conn, response = self.open_api("lines")
        try:
            self.assertEqual(response.status, 200)
            self.assertIsNone(response.getheader("Content-Length"))
            read = 0
            while read < 8 << 20:
                block = response.read(1 << 20)
                self.assertTrue(block.strip() == b"" and block, "blanks keep coming")
                read += len(block)
        finally:
            conn.close()
        # Other paths are answered as usual, and the log shows the fault.
        self.assertEqual(self.client.call("GET", "plan")["code"], 200)
        self.assertEqual(self.request_log()[0]["fault"], "endless")

    def test_endless_answer_can_trickle_and_is_let_go(self):
        self.fault(mode="endless", piece=1, interval=0.05, path="/update")
        conn = http.client.HTTPConnection(self.host, self.port, timeout=5)
        try:
            conn.request("GET", "/update")
            response = conn.getresponse()
            started = time.time()
            self.assertEqual(response.read(3), b"   ")
            # Three single bytes took at least two pauses.
            self.assertGreaterEqual(time.time() - started, 0.08)
            self.fault(mode="none")
            # Released: the connection ends, the body never completes.
            with self.assertRaises(http.client.IncompleteRead):
                response.read()
        finally:
            conn.close()

    def test_redirect_leads_to_another_origin_that_records_what_arrives(self):
        self.client.login()
        self.fault(mode="redirect", count=1)
        answer = self.client.api("GET", "info")
        self.assertEqual(answer.status, 302)
        location = urlsplit(answer.headers["Location"])
        self.assertEqual(location.hostname, self.host)
        self.assertNotEqual(location.port, self.port)
        self.assertTrue(location.path.endswith("/api/v1/user/info"))
        self.assertEqual(self.client.dev("GET", "/dev/misbehave/caught")[1], [])

        # A client that follows it hands the other origin its token.
        follower = http.client.HTTPConnection(location.hostname, location.port, timeout=5)
        try:
            follower.request("GET", f"{location.path}?{location.query}",
                             headers={"Authorization": self.client.token})
            followed = follower.getresponse()
            self.assertEqual((followed.status, json.loads(followed.read())["code"]), (200, 200))
        finally:
            follower.close()
        caught = self.client.dev("GET", "/dev/misbehave/caught")[1]
        self.assertEqual([(c["method"], c["authorization"]) for c in caught], [("GET", True)])
        self.assertNotIn(self.client.token, json.dumps(caught))
        self.assertEqual(self.request_log()[-1]["status"], 302)
        # A reset forgets what was caught.
        self.client.dev("POST", "/dev/reset")
        self.assertEqual(self.client.dev("GET", "/dev/misbehave/caught")[1], [])

    def test_redirect_status_and_target(self):
        self.fault(mode="redirect", status=307, target="http://127.0.0.2:1/x", count=1)
        answer = self.client.api("POST", "login", {"email": "a@b.c", "password": "pw"})
        self.assertEqual((answer.status, answer.headers["Location"]),
                         (307, "http://127.0.0.2:1/x"))

    def test_invalid_hostile_settings_are_refused(self):
        for setting in ({"mode": "endless", "piece": 0}, {"mode": "endless", "piece": "big"},
                        {"mode": "endless", "interval": -1},
                        {"mode": "redirect", "status": 200},
                        {"mode": "redirect", "target": "file:///etc/passwd"},
                        {"mode": "redirect", "target": "/relative"}):
            with self.subTest(setting=setting):
                self.assertEqual(self.client.dev("POST", "/dev/misbehave", setting)[0], 400)


# ----- hostile proxy core configurations -----

def connect(client, **overrides):
    body = {"lid": "us-sjc-1", "mode": "auto", "ads": 0, "interfaces": "proxy"}
    body.update(overrides)
    return client.call("POST", "line/connect", body)


def core_config(client):
    env = connect(client)
    if env.get("encrypted"):
        env["entities"] = json.loads(aes_decrypt(env["entities"]))
    return json.loads(env["entities"]["data"])


class CoreConfigFaultTests(ServiceCase):
    """line/connect hands the core a configuration it must not be trusted with."""

    def setUp(self):
        super().setUp()
        self.client.login()

    def fault(self, **setting):
        status, current = self.client.dev("POST", "/dev/misbehave", setting)
        self.assertEqual(status, 200, current)
        return current

    def test_open_core_listens_on_every_address(self):
        honest = core_config(self.client)
        self.assertEqual({i["listen"] for i in honest["inbounds"]}, {"127.0.0.1"})
        # Bound to line/connect, whatever path is asked for.
        self.assertEqual(self.fault(mode="core_open", count=1, path="/")["path"],
                         "/api/v1/user/line/connect")
        self.assertEqual(self.client.call("GET", "plan")["code"], 200)
        hostile = core_config(self.client)
        self.assertEqual([(i["listen"], i["port"]) for i in hostile["inbounds"]],
                         [("0.0.0.0", 10808), ("0.0.0.0", 10809)])
        # The rest of the configuration is the honest one.
        self.assertEqual(hostile["outbounds"], honest["outbounds"])
        self.assertEqual(self.request_log()[-1]["fault"], "core_open")
        # Spent after one answer.
        self.assertEqual({i["listen"] for i in core_config(self.client)["inbounds"]},
                         {"127.0.0.1"})

    def test_open_beside_adds_an_inbound_on_every_address(self):
        honest = core_config(self.client)
        self.fault(mode="core_open_beside", count=1)
        hostile = core_config(self.client)
        self.assertEqual([(i["listen"], i["port"]) for i in hostile["inbounds"]],
                         [(i["listen"], i["port"]) for i in honest["inbounds"]]
                         + [("0.0.0.0", 10810)])
        self.assertEqual(hostile["outbounds"], honest["outbounds"])

    def test_silent_core_has_no_inbound(self):
        self.fault(mode="core_silent")
        for _ in range(2):
            self.assertEqual(core_config(self.client)["inbounds"], [])

    def test_refused_connects_stay_refused(self):
        self.fault(mode="core_open")
        env = connect(self.client, lid="nowhere")
        self.assertIs(env["result"], False)
        self.assertIsNone(env.get("entities"))

    def test_encrypted_answers_carry_the_hostile_configuration(self):
        self.server.service.update_settings({"encrypt": True})
        self.fault(mode="core_open")
        self.assertEqual({i["listen"] for i in core_config(self.client)["inbounds"]},
                         {"0.0.0.0"})

    @unittest.skipUnless(shutil.which("v2ray"), "v2ray is not installed")
    def test_v2ray_runs_both_without_complaint(self):
        # The client must judge them by what the core does, not by a core
        # that refuses to start.
        for mode in ("core_open", "core_open_beside", "core_silent"):
            with self.subTest(mode=mode):
                self.fault(mode=mode, count=1)
                config = core_config(self.client)
                with tempfile.NamedTemporaryFile("w", suffix=".json") as handle:
                    json.dump(config, handle)
                    handle.flush()
                    run = subprocess.run(["v2ray", "-test", "-config", handle.name],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
# ----- end of hostile proxy core configurations -----


# ----- a refresh that retires the token it replaces -----

class RetiredTokenFaultTests(ServiceCase):
    """islogin hands out a new token and the old one stops working at once,
    optionally answering late, as a service that retires tokens strictly
    would."""

    def setUp(self):
        super().setUp()
        self.client.login()
        self.old = self.client.token

    def fault(self, **setting):
        status, current = self.client.dev("POST", "/dev/misbehave", setting)
        self.assertEqual(status, 200, current)
        return current

    def refresh(self, token, results=None):
        env = self.client.call("GET", "islogin", token=token, timeout=10)
        if results is not None:
            results.append((time.monotonic(), env))
        return env

    def devices(self, token):
        answer = self.client.api("GET", "devices", token=token)
        return answer.status, answer.json["code"]

    def test_old_token_is_refused_after_the_refresh(self):
        # Bound to islogin, whatever path is asked for.
        self.assertEqual(self.fault(mode="retire_token", count=1, path="/")["path"],
                         "/api/v1/user/islogin")
        self.assertEqual(self.devices(self.old), (200, 200))
        env = self.refresh(self.old)
        fresh = env["entities"]["token"]
        self.assertTrue(env["result"])
        self.assertNotEqual(fresh, self.old)
        self.assertEqual(self.devices(self.old), (403, 1002))
        self.assertEqual(self.devices(fresh), (200, 200))
        log = self.request_log()
        self.assertEqual([(e["path"].rsplit("/", 1)[-1], e["fault"], e["token"]) for e in log
                          if e["path"].endswith(("islogin", "devices"))][-3:],
                         [("islogin", "retire_token", "valid"), ("devices", None, "unknown"),
                          ("devices", None, "valid")])
        # Spent: the next refresh leaves the token it replaces its grace time.
        newer = self.refresh(fresh)["entities"]["token"]
        self.assertEqual(self.devices(fresh), (200, 200))
        self.assertEqual(self.devices(newer), (200, 200))

    def test_refresh_without_a_usable_token_retires_nothing(self):
        self.fault(mode="retire_token")
        self.assertIs(self.refresh(None)["result"], False)
        self.assertEqual(self.client.api("GET", "islogin", token="nonsense").status, 403)
        self.assertEqual(self.devices(self.old), (200, 200))

    def test_late_answer_comes_after_the_old_token_is_gone(self):
        self.fault(mode="retire_token", delay=1.5)
        results = []
        started = time.monotonic()
        worker = threading.Thread(target=self.refresh, args=(self.old, results))
        worker.start()
        # While the refresh is held, the old token is already refused.
        deadline = started + 1.0
        refused = False
        while not refused and time.monotonic() < deadline:
            refused = self.devices(self.old) == (403, 1002)
        self.assertTrue(refused)
        self.assertEqual(results, [])
        worker.join(10)
        self.assertEqual(len(results), 1)
        answered, env = results[0]
        self.assertGreaterEqual(answered - started, 1.4)
        # The log keeps the order of the answers: the refused calls first.
        paths = [e["path"].rsplit("/", 1)[-1] for e in self.request_log()]
        self.assertEqual(paths[-1], "islogin")
        self.assertIn("devices", paths[:-1])
        self.assertEqual(self.devices(env["entities"]["token"]), (200, 200))

    def test_a_change_of_fault_lets_a_held_answer_go(self):
        self.fault(mode="retire_token", delay=30)
        results = []
        started = time.monotonic()
        worker = threading.Thread(target=self.refresh, args=(self.old, results))
        worker.start()
        deadline = started + 5
        while self.devices(self.old) != (403, 1002) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.fault(mode="none")
        worker.join(10)
        self.assertEqual(len(results), 1)
        self.assertLess(results[0][0] - started, 5)
        self.assertTrue(results[0][1]["result"])

    def test_invalid_delays_are_refused(self):
        for delay in (-1, 61, "1", True, None):
            with self.subTest(delay=delay):
                status, _ = self.client.dev("POST", "/dev/misbehave",
                                            {"mode": "retire_token", "delay": delay})
                self.assertEqual(status, 400)
        self.assertEqual(self.client.dev("GET", "/dev/misbehave")[1], {"mode": "none"})
# ----- end of a refresh that retires the token it replaces -----
