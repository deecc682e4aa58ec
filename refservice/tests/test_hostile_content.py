"""The "hostile" fault: well-formed answers whose texts and numbers are what
a careless or hostile service, or any device on an account, can send."""
import base64
import json

from kestro_ref.misbehave import HOSTILE_NAME, INT64_MAX, INT64_MIN
from tests.support import ServiceCase, aes_decrypt


class HostileContentTests(ServiceCase):
    def fault(self, **setting):
        status, current = self.client.dev("POST", "/dev/misbehave", dict(mode="hostile",
                                                                          **setting))
        self.assertEqual(status, 200, current)

    def test_markup_in_every_text_the_client_shows(self):
        self.client.login()
        self.fault(content="markup")
        devices = self.client.call("GET", "devices")["entities"]
        self.assertEqual(devices[0]["name"], HOSTILE_NAME)
        self.assertIn("<i>", devices[1]["name"])
        # The identifiers stay usable: the hostile device can still be removed.
        self.assertEqual(self.client.call("DELETE", "devices", {"did": devices[0]["did"]})
                         ["result"], True)
        self.assertEqual(self.client.call("GET", "lines")["entities"][0]["name"], HOSTILE_NAME)
        plan = self.client.call("GET", "plan")["entities"][0]
        self.assertIn("<img", plan["currencysymbol"])
        self.assertIn("<b>", plan["timeunit"])
        self.assertLess(plan["price"], 1e6)  # numbers untouched
        self.assertEqual(self.client.call("GET", "payment/methods")["entities"][0]["name"],
                         HOSTILE_NAME)
        self.assertEqual(self.client.call("GET", "invite/code")["entities"]["msg"], HOSTILE_NAME)
        notice = self.client.call("GET", "notice")["entities"][0]
        self.assertIn("&", notice["title"])
        for reference in ('<img src="file:///dev/zero"', '<img src="/dev/zero"',
                          '<img src="zero.png"', 'src="data:image/png;base64,',
                          'src="http://', '<link rel="stylesheet"', "@import",
                          'background="file:', "background-image", "title='<img"):
            with self.subTest(reference=reference):
                self.assertIn(reference, notice["text"])

    def test_numbers_at_the_edges(self):
        self.client.login()
        self.fault(content="numbers")
        self.assertEqual(self.client.call("GET", "info")["entities"]["expired_at"], INT64_MAX)
        referral = self.client.call("GET", "invite/code")["entities"]
        self.assertEqual((referral["received_time"], referral["invited_number"],
                          referral["expired_at"]), (INT64_MAX, INT64_MAX, INT64_MIN))
        prices = [p["price"] for p in self.client.call("GET", "plan")["entities"]]
        self.assertEqual(prices[:3], [1e19, -1e19, 1.7976931348623157e308])
        self.assertEqual(prices[3], 2 ** 63)
        # Texts untouched.
        self.assertEqual(self.client.call("GET", "devices")["entities"][0]["name"],
                         "Demo's iPhone")

    def test_nonfinite_prices_are_not_json(self):
        self.fault(content="nonfinite", count=1)
        body = self.client.api("GET", "plan").body.decode("utf-8")
        self.assertIn("NaN", body)
        self.assertIn("Infinity", body)

    def test_update_document_and_encrypted_answers(self):
        self.fault(path="/update", count=1)
        document = json.loads(base64.b64decode(self.client.raw("GET", "/update").body.strip()))
        self.assertEqual(document["mac"]["msg"], HOSTILE_NAME)
        self.assertEqual(document["mac"]["version"], INT64_MAX)

        self.server.service.update_settings({"encrypt": True})
        self.addCleanup(self.server.service.update_settings, {"encrypt": False})
        self.fault(count=1)
        env = self.client.call("GET", "plan")
        self.assertEqual(json.loads(aes_decrypt(env["entities"]))[0]["price"], 1e19)

    def test_unknown_content_is_refused(self):
        status, _ = self.client.dev("POST", "/dev/misbehave", {"mode": "hostile",
                                                               "content": "poison"})
        self.assertEqual(status, 400)
