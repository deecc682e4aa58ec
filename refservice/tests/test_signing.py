"""Request signatures and the ten query parameters, and what the request log
records about them."""
import time
from urllib.parse import quote_plus

from tests.support import SECRET, ServiceCase, md5_hex

PARAMS = ("aff", "did", "country", "language", "os", "osv", "dn", "version", "sign", "_t")


class SignatureTests(ServiceCase):
    def test_signed_request_is_accepted_and_logged_as_valid(self):
        env = self.client.call("GET", "notice")
        self.assertEqual(env["code"], 200)
        entry = self.request_log()[-1]
        self.assertEqual(entry["path"], "/api/v1/user/notice")
        self.assertEqual(entry["params"], list(PARAMS))
        self.assertTrue(entry["params_ok"])
        self.assertEqual(entry["signature"], "valid")
        self.assertIs(entry["sign_valid"], True)
        self.assertEqual(entry["warnings"], [])

    def test_refusals(self):
        now = int(time.time())
        path = "/api/v1/user/notice"
        good = self.client.params("GET", path)

        def with_value(key, value, pairs=None):
            return [(k, value if k == key else v) for k, v in (pairs or good)]

        def signed_at(t):
            return self.client.params("GET", path, t=t)

        cases = [
            # name, query pairs, expected code, logged signature state
            ("other secret", with_value("sign", md5_hex(f"GET{path}{now}x" + SECRET[1:])),
             1001, "wrong"),
            ("signed for another path",
             with_value("sign", md5_hex(f"GET/api/v1/user/plan{now}{SECRET}"),
                        with_value("_t", str(now))), 1001, "wrong"),
            ("signed for another method",
             with_value("sign", md5_hex(f"POST{path}{now}{SECRET}"),
                        with_value("_t", str(now))), 1001, "wrong"),
            ("upper-case digest", with_value("sign", good[8][1].upper()), 1001, "wrong"),
            ("330 s behind", signed_at(now - 330), 1004, "stale"),
            ("330 s ahead", signed_at(now + 330), 1004, "stale"),
            ("stale and wrong", with_value("sign", "0" * 32, signed_at(now - 4000)),
             1001, "wrong"),
            ("missing aff", good[1:], 1001, "params"),
            ("sign and _t swapped", good[:8] + [good[9], good[8]], 1001, "params"),
            ("extra parameter", good + [("x", "1")], 1001, "params"),
            ("no parameters", [], 1001, "params"),
            ("time not a number",
             with_value("sign", md5_hex(f"GET{path}soon{SECRET}"), with_value("_t", "soon")),
             1001, "malformed"),
        ]
        for name, pairs, code, state in cases:
            with self.subTest(name):
                answer = self.client.api("GET", "notice", params=pairs)
                self.assertEqual(answer.status, 403)
                self.assertEqual(answer.json["code"], code)
                self.assertEqual(self.request_log()[-1]["signature"], state)

    def test_time_within_five_minutes_is_accepted(self):
        now = int(time.time())
        for offset in (-290, 290):
            with self.subTest(offset=offset):
                env = self.client.call("GET", "notice", t=now + offset)
                self.assertEqual(env["code"], 200)

    def test_every_endpoint_checks_the_signature_before_anything_else(self):
        bodies = {"login": {"email": "demo@kestro.test", "password": "demo1234"}}
        endpoints = [("POST", "login"), ("POST", "register"), ("POST", "send_verify"),
                     ("POST", "password/reset"), ("POST", "password/modify"),
                     ("GET", "islogin"), ("GET", "info"), ("GET", "lines"),
                     ("POST", "line/connect"), ("GET", "devices"), ("DELETE", "devices"),
                     ("GET", "invite/code"), ("GET", "notice"), ("GET", "plan"),
                     ("GET", "payment/methods"), ("POST", "order"), ("GET", "no/such")]
        for method, name in endpoints:
            with self.subTest(endpoint=name, method=method):
                # No token either: a bad signature must win over a missing token.
                answer = self.client.api(method, name, bodies.get(name, {}), sign="f" * 32,
                                         token=None)
                self.assertEqual((answer.status, answer.json["code"]), (403, 1001))
        self.assertEqual(len(self.request_log()), len(endpoints))

    def test_log_records_encoding_and_value_problems_without_refusing(self):
        path = "/api/v1/user/notice"
        pairs = self.client.params("GET", path)
        query = "&".join(f"{k}={quote_plus(v)}" for k, v in pairs)
        query = query.replace("tester%27s+Debian", "tester%27s%20Debian")
        answer = self.client.raw("GET", f"{path}?{query}")
        self.assertEqual(answer.status, 200)
        warnings = self.request_log()[-1]["warnings"]
        self.assertTrue(any("%20" in w for w in warnings), warnings)
        self.assertTrue(any(w.startswith("user-agent") for w in warnings), warnings)

        odd = self.new_client(device_id="", os_name="beos")
        pairs = [(k, "Xx" if k == "country" else v) for k, v in odd.params("GET", path)]
        self.assertEqual(odd.api("GET", "notice", params=pairs).status, 200)
        entry = self.request_log()[-1]
        self.assertEqual(entry["query"]["did"], "")
        self.assertIn("os is not darwin, win or linux", entry["warnings"])
        self.assertIn("country is not two upper-case letters", entry["warnings"])

    def test_log_never_holds_tokens_or_passwords(self):
        self.client.login()
        self.client.call("GET", "info")
        self.client.call("POST", "password/modify",
                         {"email": "", "password": "Secret-pass-991", "password2":
                          "Secret-pass-991", "email_code": "", "invite_code": ""})
        with open(self.server.request_log.path, encoding="utf-8") as handle:
            text = handle.read()
        for secret in ("demo1234", "Secret-pass-991", self.client.token):
            self.assertNotIn(secret, text)
        entries = self.request_log()
        self.assertEqual([e["token"] for e in entries], ["none", "valid", "valid"])
        self.assertEqual(entries[0]["body_keys"], ["email", "password"])
