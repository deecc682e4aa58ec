"""Encrypted answer payloads, decrypted here the way the client decrypts them."""
import base64
import json

from tests.support import ServiceCase, aes_decrypt


class EncryptionTests(ServiceCase):
    encrypt = True

    def test_payloads_decrypt_to_the_plain_answer(self):
        self.client.login()
        for name in ("plan", "lines", "info", "invite/code", "devices"):
            with self.subTest(name):
                self.server.service.update_settings({"encrypt": False})
                plain = self.client.call("GET", name)
                self.assertNotIn("encrypted", plain)
                self.server.service.update_settings({"encrypt": True})
                sealed = self.client.call("GET", name)
                self.assertIs(sealed["encrypted"], True)
                self.assertIsInstance(sealed["entities"], str)
                raw = base64.b64decode(sealed["entities"], validate=True)
                self.assertEqual(len(raw) % 16, 0)
                self.assertEqual(self.json_of(aes_decrypt(sealed["entities"])),
                                 plain["entities"])

    @staticmethod
    def json_of(text):
        return json.loads(text)

    def test_non_ascii_text_survives(self):
        self.client.login()
        sealed = self.client.call("GET", "lines")
        names = [line["name"] for line in self.json_of(aes_decrypt(sealed["entities"]))]
        self.assertIn("Hong Kong 香港", names)

    def test_only_successful_payloads_are_encrypted(self):
        refused = self.client.call("POST", "login", {"email": "x@kestro.test", "password": "y"})
        self.assertEqual(refused["code"], 10000)
        self.assertIs(refused["encrypted"], False)
        self.assertIsNone(refused["entities"])
        no_payload = self.client.call("GET", "islogin")
        self.assertEqual((no_payload["code"], no_payload["encrypted"]), (200, False))
        denied = self.client.api("GET", "info", token=None)
        self.assertEqual(denied.status, 403)
        self.assertIs(denied.json.get("encrypted", False), False)
        self.assertIsNone(denied.json["entities"])

    def test_switch_at_run_time(self):
        status, config = self.client.dev("POST", "/dev/config", {"encrypt": False})
        self.assertEqual((status, config["encrypt"]), (200, False))
        self.assertIsInstance(self.client.call("GET", "plan")["entities"], list)
        self.client.dev("POST", "/dev/config", {"encrypt": True})
        self.assertIsInstance(self.client.call("GET", "plan")["entities"], str)
        for bad in ({"encrypt": "yes"}, {"encryption": True}, ["encrypt"]):
            with self.subTest(bad=bad):
                self.assertEqual(self.client.dev("POST", "/dev/config", bad)[0], 400)
