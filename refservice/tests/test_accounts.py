"""Sign-in, tokens, sign-up through the development mailbox, password reset
and change, devices, and what survives a restart."""
import http.client
import json
import os
import shutil
import tempfile
import threading
import time
from urllib.parse import quote_plus

from kestro_ref.server import create_server
from tests.support import CONFIG, DEMO, Client, ServiceCase


def register_body(email, password="pass-1234", code="", invite=""):
    return {"email": email, "password": password, "password2": password,
            "email_code": code, "invite_code": invite}


class AccountCase(ServiceCase):
    def mailed_code(self, email, client=None):
        status, mail = (client or self.client).dev("GET", f"/dev/mailbox?email={email}")
        self.assertEqual(status, 200)
        return mail["code"]

    def sign_up(self, email, password="pass-1234", invite="", client=None):
        client = client or self.client
        self.assertEqual(client.call("POST", "send_verify", register_body(email))["code"], 200)
        env = client.call("POST", "register",
                          register_body(email, password, self.mailed_code(email, client), invite))
        self.assertEqual(env["code"], 200)
        return env["entities"]


class SignInTests(AccountCase):
    def test_login_answers(self):
        cases = [
            ("unknown address", "nobody@kestro.test", "demo1234", 10000),
            ("wrong password", DEMO[0], "demo12345", 10001),
            ("empty password", DEMO[0], "", 10002),
            ("not an address", "demo", "demo1234", 10003),
            ("one-label domain", "demo@kestro", "demo1234", 10003),
            ("empty address", "", "demo1234", 10003),
        ]
        for name, email, password, code in cases:
            with self.subTest(name):
                env = self.client.call("POST", "login", {"email": email, "password": password})
                self.assertEqual(env["code"], code)
                self.assertIs(env["result"], False)
                self.assertIsNone(env["entities"])

    def test_successful_login_gives_a_full_user_record(self):
        user = self.client.login(" Demo@Kestro.test ", DEMO[1])["entities"]
        self.assertEqual(list(user), ["uid", "email", "token", "expired_at", "invite_code",
                                      "invite_link", "expired"])
        self.assertEqual((user["uid"], user["email"], user["expired"]),
                         (42, DEMO[0], False))
        self.assertRegex(user["token"], r"^[0-9a-f]{32}$")
        self.assertGreater(user["expired_at"], time.time() + 300 * 86400)

    def test_token_states(self):
        self.client.login()
        good = self.client.token
        expiring = self.new_client(device_id="other-device")
        expiring.login()
        self.client.dev("POST", "/dev/token/expire", {"token": expiring.token})
        cases = [("no token", None, 403, 1002), ("unknown token", "f" * 32, 403, 1002),
                 ("with a scheme word", "Bearer " + good, 403, 1002),
                 ("expired token", expiring.token, 403, 1003), ("valid token", good, 200, 200)]
        for name, token, status, code in cases:
            with self.subTest(name):
                answer = self.client.api("GET", "info", token=token)
                self.assertEqual((answer.status, answer.json["code"]), (status, code))

    def test_public_endpoints_ignore_a_dead_token(self):
        # A client whose token expired must still be able to sign in again.
        env = self.client.call("POST", "login", {"email": DEMO[0], "password": DEMO[1]},
                               token="f" * 32)
        self.assertEqual(env["code"], 200)
        self.assertEqual(self.client.call("GET", "plan", token="f" * 32)["code"], 200)

    def test_start_up_refresh(self):
        signed_out = self.client.call("GET", "islogin")
        self.assertEqual((signed_out["code"], signed_out["result"]), (200, False))

        self.client.login()
        old = self.client.token
        env = self.client.call("GET", "islogin")
        self.assertIs(env["result"], True)
        new = env["entities"]["token"]
        self.assertNotEqual(new, old)
        # Requests sent with the old token around the same time still work.
        self.assertEqual(self.client.api("GET", "info", token=old).status, 200)
        self.assertEqual(self.client.api("GET", "info", token=new).status, 200)

        self.client.dev("POST", "/dev/config", {"refresh_grace": 0})
        newest = self.client.call("GET", "islogin", token=new)["entities"]["token"]
        self.assertEqual(self.client.api("GET", "info", token=new).json["code"], 1003)
        self.assertEqual(self.client.api("GET", "info", token=newest).status, 200)

    def test_stopped_account(self):
        self.client.login()
        self.client.dev("POST", "/dev/user", {"email": DEMO[0], "stopped": True})
        self.assertEqual(self.client.call("GET", "info")["code"], 10009)
        env = self.client.call("POST", "login", {"email": DEMO[0], "password": DEMO[1]})
        self.assertEqual(env["code"], 10009)

    def test_malformed_bodies_are_bad_requests(self):
        cases = [
            ("login", {"email": DEMO[0], "password": 1234}, "password has JSON type integer"),
            ("login", {"email": DEMO[0]}, "missing key password"),
            ("register", dict(register_body("a@kestro.test"), invite_code=None),
             "invite_code is null"),
            ("login", [DEMO[0], DEMO[1]], "body is not a JSON object"),
        ]
        for name, body, error in cases:
            with self.subTest(error):
                answer = self.client.api("POST", name, body)
                self.assertEqual(answer.status, 400)
                self.assertEqual(self.request_log()[-1]["body_errors"], [error])
        answer = self.client.api("POST", "login", headers={"Content-Type": "application/json"})
        self.assertEqual(answer.status, 400)

    def test_chunked_body(self):
        path = "/api/v1/user/login"
        query = "&".join(f"{k}={quote_plus(v)}" for k, v in self.client.params("POST", path))
        body = json.dumps({"email": DEMO[0], "password": DEMO[1]}).encode()
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        self.addCleanup(conn.close)
        conn.request("POST", f"{path}?{query}", body=iter([body[:9], body[9:]]),
                     headers={"Content-Type": "application/json"}, encode_chunked=True)
        self.assertEqual(json.loads(conn.getresponse().read())["code"], 200)


class SignUpTests(AccountCase):
    def test_registration_through_the_mailbox(self):
        email = "new.user@kestro.test"
        self.assertEqual(self.client.dev("GET", f"/dev/mailbox?email={email}")[0], 404)
        self.assertEqual(self.client.call("POST", "send_verify", register_body(email))["code"],
                         200)
        code = self.mailed_code(email)
        self.assertRegex(code, r"^\d{6}$")
        with open(os.path.join(self.state_dir, "mailbox", email + ".txt"),
                  encoding="utf-8") as handle:
            self.assertIn(code, handle.read())

        wrong = "000000" if code != "000000" else "111111"
        env = self.client.call("POST", "register", register_body(email, code=wrong))
        self.assertEqual(env["code"], 10008)
        self.assertEqual(self.client.call("POST", "register", register_body(email))["code"],
                         10008)

        user = self.client.call("POST", "register", register_body(email, code=code))["entities"]
        self.assertEqual(user["email"], email)
        self.assertIs(user["expired"], False)
        self.client.token = user["token"]
        self.assertEqual(self.client.call("GET", "info")["entities"]["uid"], user["uid"])

        self.assertEqual(self.client.call(
            "POST", "register", register_body(email, code=code))["code"], 10004)
        other = self.new_client(device_id="second")
        self.assertEqual(other.login(email, "pass-1234")["code"], 200)

    def test_code_requests_are_rate_limited_per_address(self):
        self.client.call("POST", "send_verify", register_body("a@kestro.test"))
        again = self.client.call("POST", "send_verify", register_body("a@kestro.test"))
        self.assertEqual(again["code"], 10006)
        self.assertEqual(self.client.call(
            "POST", "send_verify", register_body("b@kestro.test"))["code"], 200)
        self.client.dev("POST", "/dev/config", {"code_interval": 0})
        self.client.call("POST", "send_verify", register_body("a@kestro.test"))
        status, mail = self.client.dev("GET", "/dev/mailbox?email=a@kestro.test")
        self.assertEqual(mail["count"], 2)
        bad = self.client.call("POST", "send_verify", register_body("a@kestro"))
        self.assertEqual(bad["code"], 10003)

    def test_register_refusals(self):
        email = "c@kestro.test"
        self.client.call("POST", "send_verify", register_body(email))
        code = self.mailed_code(email)
        cases = [
            ("registered address", register_body(DEMO[0], code=code), 10004),
            ("empty password", register_body(email, "", code), 10002),
            ("passwords differ", dict(register_body(email, code=code), password2="x"), 10002),
            ("bad address", register_body("c@", code=code), 10003),
            ("unknown referral code", register_body(email, code=code, invite="NOPE"), 10007),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.client.call("POST", "register", body)["code"], expected)
        # None of the refusals used the code up.
        self.assertEqual(self.client.call("POST", "register",
                                          register_body(email, code=code))["code"], 200)

    def test_referral_rewards_the_inviter(self):
        self.client.login()
        before = self.client.call("GET", "invite/code")["entities"]
        self.sign_up("friend@kestro.test", invite=before["code"].lower(),
                     client=self.new_client(device_id="friend"))
        after = self.client.call("GET", "invite/code")["entities"]
        self.assertEqual(after["invited_number"], before["invited_number"] + 1)
        self.assertEqual(after["received_time"], before["received_time"] + 86400)


class PasswordTests(AccountCase):
    def test_reset_with_mailed_code(self):
        self.client.login()
        old_token = self.client.token
        email = DEMO[0]
        self.assertEqual(self.client.call(
            "POST", "password/reset", register_body("ghost@kestro.test", code="1"))["code"],
            10000)
        self.client.call("POST", "send_verify", register_body(email))
        code = self.mailed_code(email)
        self.assertEqual(self.client.call(
            "POST", "password/reset", register_body(email, "fresh-pass", "999999"
                                                    if code != "999999" else "1"))["code"],
            10008)
        env = self.client.call("POST", "password/reset", register_body(email, "fresh-pass", code))
        self.assertEqual(env["code"], 200)

        fresh = self.new_client()
        self.assertEqual(fresh.call("POST", "login",
                                    {"email": email, "password": DEMO[1]})["code"], 10001)
        self.assertEqual(fresh.login(email, "fresh-pass")["code"], 200)
        # Sessions opened with the old password end.
        self.assertEqual(self.client.api("GET", "info", token=old_token).json["code"], 1002)

    def test_change_keeps_the_session(self):
        body = register_body("", "changed-pass")
        answer = self.client.api("POST", "password/modify", body)
        self.assertEqual((answer.status, answer.json["code"]), (403, 1002))

        self.client.login()
        mismatch = dict(body, password2="changed-pass ")
        self.assertEqual(self.client.call("POST", "password/modify", mismatch)["code"], 10002)
        self.assertEqual(self.client.call("POST", "password/modify", body)["code"], 200)
        self.assertEqual(self.client.call("GET", "info")["code"], 200)
        self.assertEqual(self.new_client().login(DEMO[0], "changed-pass")["code"], 200)


class DeviceTests(AccountCase):
    def test_device_limit_and_removal(self):
        phones = [self.new_client(device_id=f"device-{n}", dn=f"user's Device{n}")
                  for n in range(3)]
        phones[0].login()
        phones[1].login()
        # The demo account comes with two devices of its own: four is the limit.
        env = phones[2].call("POST", "login", {"email": DEMO[0], "password": DEMO[1]})
        self.assertEqual(env["code"], 10018)
        phones[0].login()  # a known device signs in again without a new slot

        devices = phones[0].call("GET", "devices")["entities"]
        self.assertEqual([d["name"] for d in devices],
                         ["Demo's iPhone", "Demo's Chromebook", "user's Device0",
                          "user's Device1"])
        self.assertEqual([list(d) for d in devices], [["did", "name", "os", "create_at"]] * 4)
        self.assertEqual([d["os"] for d in devices], ["ios", "chromeos", "linux", "linux"])

        removed = phones[0].call("DELETE", "devices", {"did": devices[3]["did"]})
        self.assertEqual((removed["code"], removed["result"]), (200, True))
        # The removed device's login ends with it.
        self.assertEqual(phones[1].api("GET", "info").json["code"], 1002)
        self.assertEqual(phones[2].login()["code"], 200)

        unknown = phones[0].call("DELETE", "devices", {"did": "dev-9999"})
        self.assertEqual((unknown["code"], unknown["result"]), (200, False))
        self.assertEqual(len(phones[0].call("GET", "devices")["entities"]), 4)


class PersistenceTests(AccountCase):
    def test_state_survives_a_restart_and_keeps_no_clear_passwords(self):
        state_dir = tempfile.mkdtemp(prefix="refservice-restart-")
        self.addCleanup(shutil.rmtree, state_dir, True)

        def run(body):
            server = create_server(CONFIG, "127.0.0.1", 0, state_dir)
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            try:
                body(Client("127.0.0.1", server.server_address[1]))
            finally:
                server.shutdown()
                server.server_close()

        def first(client):
            self.sign_up("keeper@kestro.test", "keeper-pass", client=client)
            client.login("keeper@kestro.test", "keeper-pass")
            self.token = client.token

        def second(client):
            client.token = self.token
            self.assertEqual(client.call("GET", "info")["entities"]["email"],
                             "keeper@kestro.test")
            self.assertEqual(client.login("keeper@kestro.test", "keeper-pass")["code"], 200)

        run(first)
        with open(os.path.join(state_dir, "state.json"), encoding="utf-8") as handle:
            text = handle.read()
        json.loads(text)
        for password in ("keeper-pass", DEMO[1]):
            self.assertNotIn(password, text)
        run(second)
