"""The update document, the connectivity check, the web pages, and the
purchase from plan to paid order. Also checks every answer record against the
JSON types the client reads them with."""
import base64
import json
import time
from urllib.parse import urlsplit

from tests.support import ServiceCase

TEXT, INT, BOOL, NUMBER = "text", "integer", "boolean", "number"
RECORDS = {
    "UserInfo": {"uid": INT, "email": TEXT, "token": TEXT, "expired_at": INT,
                 "invite_code": TEXT, "invite_link": TEXT, "expired": BOOL},
    "Line": {"lid": TEXT, "name": TEXT, "country": TEXT, "type": INT, "host": TEXT,
             "port": INT, "online": BOOL, "data": TEXT},
    "Device": {"did": TEXT, "name": TEXT, "os": TEXT, "create_at": INT},
    "InviteCode": {"code": TEXT, "link": TEXT, "msg": TEXT, "expired_at": INT,
                   "invited_number": INT, "received_time": INT},
    "Notice": {"title": TEXT, "pic": TEXT, "link": TEXT, "text": TEXT, "created_at": INT},
    "Plan": {"pid": INT, "lifetime": TEXT, "price": NUMBER, "timeunit": TEXT,
             "currency": TEXT, "currencysymbol": TEXT, "identity": TEXT, "checked": BOOL},
    "PaymentMethod": {"name": TEXT, "pm": TEXT, "icon": TEXT, "icon_url": TEXT, "open": INT},
    "Order": {"out_trade_no": TEXT, "trade_no": TEXT, "pay_url": TEXT, "prepay_id": TEXT,
              "data_string": TEXT, "amount": INT},
}
ENVELOPE = {"status": BOOL, "code": INT, "result": BOOL, "action": TEXT,
            "description": TEXT, "cursor": TEXT, "uri": TEXT, "timestamp": INT,
            "organization": TEXT, "application": TEXT}


def has_type(value, kind):
    if value is None:
        return True  # absent members are allowed everywhere
    if kind == BOOL:
        return isinstance(value, bool)
    if isinstance(value, bool):
        return False
    return {TEXT: isinstance(value, str), INT: isinstance(value, int),
            NUMBER: isinstance(value, (int, float))}[kind]


class WireTypeTests(ServiceCase):
    def test_every_answer_has_the_types_the_client_reads(self):
        self.client.login()
        order = {"pid": 4, "trade_no": None, "pm": "card"}
        cases = [("GET", "info", None, "UserInfo", False),
                 ("GET", "islogin", None, "UserInfo", False),
                 ("GET", "lines", None, "Line", True),
                 ("POST", "line/connect", {"lid": "jp-tyo-1", "mode": "global", "ads": 1,
                                           "interfaces": "tun"}, "Line", False),
                 ("GET", "devices", None, "Device", True),
                 ("GET", "invite/code", None, "InviteCode", False),
                 ("GET", "notice", None, "Notice", True),
                 ("GET", "plan", None, "Plan", True),
                 ("GET", "payment/methods", None, "PaymentMethod", True),
                 ("POST", "order", order, "Order", False)]
        for method, name, body, record, is_list in cases:
            with self.subTest(name):
                env = self.client.call(method, name, body)
                self.assertEqual(list(env)[:11], list(ENVELOPE)[:7] + ["entities"]
                                 + list(ENVELOPE)[7:])
                for key, kind in ENVELOPE.items():
                    self.assertTrue(has_type(env[key], kind), (key, env[key]))
                self.assertEqual(env["code"], 200)
                items = env["entities"] if is_list else [env["entities"]]
                self.assertIsInstance(items, list)
                for item in items:
                    self.assertEqual(list(item), list(RECORDS[record]))
                    for key, kind in RECORDS[record].items():
                        self.assertTrue(has_type(item[key], kind), (key, item[key]))
                if name == "islogin":
                    self.client.token = env["entities"]["token"]


class NoticeTests(ServiceCase):
    def test_notices_carry_a_link_and_a_remote_picture(self):
        notices = self.client.call("GET", "notice")["entities"]
        texts = " ".join(n["text"] for n in notices)
        self.assertIn("<img src=\"http", texts)
        self.assertIn("href=\"javascript:", texts)
        self.assertIn("<a href=\"http", texts)


class UpdateAndPagesTests(ServiceCase):
    def test_connectivity_check(self):
        answer = self.client.raw("GET", "/generate_204")
        self.assertEqual((answer.status, answer.body), (204, b""))

    def test_update_document(self):
        answer = self.client.raw("GET", "/update")
        self.assertEqual(answer.status, 200)
        document = json.loads(base64.b64decode(answer.body.strip(), validate=True)
                              .decode("utf-8"))
        self.assertEqual(set(document), {"windows", "mac", "ubuntu"})
        # A development client is build 1: Windows and macOS are offered the
        # next build, optional and mandatory, and Linux nothing.
        self.assertIsNone(document["ubuntu"])
        self.assertEqual((document["windows"]["version"], document["windows"]["force"]), (2, 0))
        self.assertEqual((document["mac"]["version"], document["mac"]["force"]), (2, 1))
        for platform in ("windows", "mac"):
            entry = document[platform]
            with self.subTest(platform):
                self.assertEqual({k: type(v) for k, v in entry.items()},
                                 {"version": int, "name": str, "force": int, "url": str,
                                  "msg": str})
                self.assertTrue(entry["url"].startswith("http://127.0.0.1:5087/"))

        newer = dict(document, mac={"version": 99, "name": "2.0.0", "force": 1,
                                    "url": "http://127.0.0.1:5087/download.html",
                                    "msg": "Größer und schneller"}, windows=None)
        self.assertEqual(self.client.dev("POST", "/dev/update", newer)[0], 200)
        served = json.loads(base64.b64decode(self.client.raw("GET", "/update").body.strip()))
        self.assertEqual(served, newer)

    def test_pages(self):
        for path in ("/terms.html", "/privacy.html", "/home.html", "/download.html",
                     "/chat.html", "/"):
            with self.subTest(path):
                answer = self.client.raw("GET", path)
                self.assertEqual(answer.status, 200)
                self.assertTrue(answer.headers["Content-Type"].startswith("text/html"))
                self.assertIn(b"</html>", answer.body)
        self.assertEqual(self.client.raw("GET", "/nothing.html").status, 404)

    def test_mailbox_page_shows_the_latest_code_per_address(self):
        self.assertIn(b"No mail yet", self.client.raw("GET", "/mailbox.html").body)
        for address in ("first@kestro.test", "o'brien&co@kestro.test"):
            self.client.call("POST", "send_verify", {"email": address, "password": "",
                                                     "password2": "", "email_code": "",
                                                     "invite_code": ""})
        self.client.dev("POST", "/dev/config", {"code_interval": 0})
        self.client.call("POST", "send_verify", {"email": "first@kestro.test", "password": "",
                                                 "password2": "", "email_code": "",
                                                 "invite_code": ""})
        page = self.client.raw("GET", "/mailbox.html").body.decode("utf-8")
        latest = self.client.dev("GET", "/dev/mailbox?email=first@kestro.test")[1]["code"]
        self.assertIn(f"<td>first@kestro.test</td><td><code>{latest}</code>", page)
        # Addresses are the user's text: shown, never taken as markup.
        self.assertIn("<td>o&#x27;brien&amp;co@kestro.test</td>", page)


class PurchaseTests(ServiceCase):
    def test_order_pay_and_extend(self):
        self.client.login()
        expiry = self.client.call("GET", "info")["entities"]["expired_at"]
        methods = self.client.call("GET", "payment/methods")["entities"]
        icon = self.client.raw("GET", urlsplit(methods[0]["icon_url"]).path)
        self.assertEqual((icon.status, icon.headers["Content-Type"]), (200, "image/svg+xml"))

        order = self.client.call("POST", "order", {"pid": 4, "trade_no": None,
                                                   "pm": methods[0]["pm"]})["entities"]
        self.assertEqual(order["amount"], 8990)
        pay_url = urlsplit(order["pay_url"])
        self.assertEqual(pay_url.netloc, f"127.0.0.1:{self.port}")
        page = self.client.raw("GET", pay_url.path)
        self.assertEqual(page.status, 200)
        self.assertRegex(page.body.decode(), r"<button[^>]*>Pay</button>")
        self.assertEqual(self.client.raw("GET", pay_url.path + "/status").json["status"],
                         "pending")

        for _ in range(2):  # paying twice must not extend twice
            paid = self.client.raw("POST", pay_url.path)
            self.assertEqual((paid.status, paid.headers["Location"]), (303, pay_url.path))
        self.assertEqual(self.client.raw("GET", pay_url.path + "/status").json["status"], "paid")
        self.assertNotIn(b"<button", self.client.raw("GET", pay_url.path).body)
        new_expiry = self.client.call("GET", "info")["entities"]["expired_at"]
        self.assertEqual(new_expiry - expiry, 365 * 86400)

    def test_order_refusals(self):
        cases = [("unknown plan", {"pid": 77, "trade_no": None, "pm": "card"}, 10017),
                 ("unknown method", {"pid": 1, "trade_no": None, "pm": "cash"}, 10020)]
        self.assertEqual(self.client.api("POST", "order", cases[0][1]).json["code"], 1002)
        self.client.login()
        for name, body, code in cases:
            with self.subTest(name):
                env = self.client.call("POST", "order", body)
                self.assertEqual((env["code"], env["result"]), (code, False))
        self.assertEqual(self.client.raw("GET", "/pay/KO-none").status, 404)

    def test_expired_account_renews_from_now(self):
        self.client.dev("POST", "/dev/user", {"email": "old@kestro.test", "password": "old-1",
                                              "expired_at": 1000})
        self.client.login("old@kestro.test", "old-1")
        info = self.client.call("GET", "info")["entities"]
        self.assertIs(info["expired"], True)
        order = self.client.call("POST", "order", {"pid": 1, "trade_no": None,
                                                   "pm": "alipay"})["entities"]
        self.client.raw("POST", urlsplit(order["pay_url"]).path)
        info = self.client.call("GET", "info")["entities"]
        self.assertIs(info["expired"], False)
        self.assertAlmostEqual(info["expired_at"], time.time() + 30 * 86400, delta=60)
