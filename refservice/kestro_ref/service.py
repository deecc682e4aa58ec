"""Accounts, tokens, devices, lines and orders: the behaviour behind the API.

Every public method takes the service lock, so the threaded HTTP server can
call them from any handler thread. Methods answer with an Outcome, whose code
is the service code of the envelope (200 or an E-code of the catalogue).
"""
import copy
import json
import os
import re
import secrets
import threading
import time
from dataclasses import dataclass
from typing import Any, Optional

from . import crypto, v2ray
from .wire import valid_email

DEMO_EMAIL = "demo@kestro.test"
DEMO_PASSWORD = "demo1234"
DEMO_UID = 42
DAY = 86400

# Service codes the client has messages for.
E_EMAIL_UNKNOWN = 10000
E_PASSWORD_WRONG = 10001
E_PASSWORD_FORMAT = 10002
E_EMAIL_FORMAT = 10003
E_EMAIL_REGISTERED = 10004
E_TOO_FREQUENT = 10006
E_INVITE_WRONG = 10007
E_CODE_WRONG = 10008
E_ACCOUNT_STOPPED = 10009
E_ACCOUNT_EXPIRED = 10011
E_NO_NODE = 10012
E_PAYMENT_FAILED = 10017
E_DEVICE_LIMIT = 10018
E_PAYMENT_METHOD = 10020

LINES = (
    # lid, name, country, type, online
    ("us-sjc-1", "United States · San Jose", "US", 1, True),
    ("jp-tyo-1", "Japan · Tokyo", "JP", 2, True),
    ("sg-sin-1", "Singapore", "SG", 3, True),
    ("de-fra-1", "Germany · Frankfurt", "DE", 0, True),
    ("hk-hkg-1", "Hong Kong 香港", "HK", 1, False),
)

PLANS = (
    # pid, lifetime, price (hundredths), timeunit, checked
    (1, "1", 999, "month", False),
    (2, "1", 2690, "quarter", False),
    # A price with a fraction part on the wire: the client must accept any number.
    (3, "6", 4990.0, "months", False),
    (4, "1", 8990, "year", True),
    (5, "2", 15990, "year", False),
    # A unit the client's catalogue does not know: shown as sent.
    (6, "7", 199, "days", False),
)
UNIT_DAYS = {"month": 30, "months": 30, "quarter": 91, "year": 365, "days": 1}

PAYMENT_METHODS = (
    # name (a message key of the client, or a plain name), pm
    ("Alipay", "alipay"),
    ("WechatPay", "wechat"),
    ("CreditCard", "card"),
    ("PayPal", "paypal"),
)

DEFAULT_SETTINGS = {
    "encrypt": False,
    "code_interval": 60,     # seconds between two codes for one address
    "code_ttl": 600,         # seconds a mailed code stays usable
    "token_ttl": 30 * DAY,
    "refresh_grace": 120,    # seconds a token stays usable after a refresh
    "trial_days": 3,
}


@dataclass
class Outcome:
    code: int = 200
    entities: Any = None
    result: Optional[bool] = None


@dataclass
class TokenCheck:
    state: str                   # "none", "unknown", "expired", "valid"
    token: Optional[str] = None
    user: Optional[dict] = None


_demo_hash = None


def _demo_password_hash():
    # Every reset re-seeds the demo account; hashing its password once per
    # process keeps resets cheap.
    global _demo_hash
    if _demo_hash is None:
        _demo_hash = crypto.hash_password(DEMO_PASSWORD)
    return copy.deepcopy(_demo_hash)


def _mail_file_name(email):
    return re.sub(r"[^A-Za-z0-9@._+-]", "_", email) + ".txt"


class Service:
    def __init__(self, config, state_dir, line_host="127.0.0.1", line_port=10086,
                 encrypt=False, dns_servers=()):
        self.config = config
        self.state_dir = state_dir
        self.mailbox_dir = os.path.join(state_dir, "mailbox")
        self.state_path = os.path.join(state_dir, "state.json")
        self.line_host = line_host
        self.line_port = line_port
        # Empty: configurations carry no "dns" section, as the real service's do not.
        self.dns_servers = list(dns_servers)
        self.lock = threading.RLock()
        self.settings = dict(DEFAULT_SETTINGS, encrypt=bool(encrypt))
        os.makedirs(self.mailbox_dir, exist_ok=True)
        if os.path.exists(self.state_path):
            with open(self.state_path, encoding="utf-8") as handle:
                self.data = json.load(handle)
        else:
            self.data = self._seed()
            self._save()

    # ----- persistence -------------------------------------------------

    def _seed(self):
        now = int(time.time())
        demo = {
            "uid": DEMO_UID, "email": DEMO_EMAIL,
            "password": _demo_password_hash(),
            "expired_at": now + 365 * DAY, "invite_code": "DEMO42",
            # Two seeded devices and room for two more computers; the
            # second has a system the client has no picture for.
            "stopped": False, "max_devices": 4,
            "invited_number": 2, "received_time": 2 * DAY,
            "devices": [{"did": "dev-0001", "key": "seeded-phone",
                         "name": "Demo's iPhone", "os": "ios",
                         "create_at": now - 30 * DAY},
                        {"did": "dev-0002", "key": "seeded-chromebook",
                         "name": "Demo's Chromebook", "os": "chromeos",
                         "create_at": now - 20 * DAY}],
        }
        return {
            "format": 1,
            "next_uid": 100, "next_device": 3, "next_order": 1,
            "users": {DEMO_EMAIL: demo},
            "tokens": {}, "codes": {}, "orders": {},
            "update": self.default_update_document(),
        }

    def default_update_document(self):
        # One build ahead of a development client (build number 1), so both
        # dialogs show: optional on Windows, mandatory on macOS. Linux clients
        # are never offered updates, so there is no entry for them.
        url = self.config["download_site"] + "/download.html"
        def entry(force, notes):
            return {"version": 2, "name": "1.1.0", "force": force, "url": url, "msg": notes}
        return {"windows": entry(0, "Faster connects and a clearer line list."),
                "mac": entry(1, "Required: works with the new service keys."),
                "ubuntu": None}

    def _save(self):
        tmp = self.state_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as handle:
            json.dump(self.data, handle, ensure_ascii=False, indent=1)
        os.replace(tmp, self.state_path)

    def reset(self):
        with self.lock:
            self.data = self._seed()
            self.settings = dict(DEFAULT_SETTINGS, encrypt=self.settings["encrypt"])
            for name in os.listdir(self.mailbox_dir):
                os.remove(os.path.join(self.mailbox_dir, name))
            self._save()

    # ----- helpers -----------------------------------------------------

    def _user(self, email):
        return self.data["users"].get(email.strip().lower())

    def _user_by_uid(self, uid):
        for user in self.data["users"].values():
            if user["uid"] == uid:
                return user
        return None

    def _new_token(self, user, device_id):
        token = secrets.token_hex(16)
        self.data["tokens"][token] = {
            "uid": user["uid"], "device": device_id,
            "expires_at": int(time.time()) + int(self.settings["token_ttl"]),
        }
        return token

    def _invite_link(self, code):
        return f"{self.config['website']}/home.html?aff={code}"

    def user_info(self, user, token=None):
        return {
            "uid": user["uid"],
            "email": user["email"],
            "token": token,
            "expired_at": user["expired_at"],
            "invite_code": user["invite_code"],
            "invite_link": self._invite_link(user["invite_code"]),
            "expired": user["expired_at"] <= int(time.time()),
        }

    def _attach_device(self, user, client):
        """Finds or adds the device the request came from; None when the
        account has no room left for another device."""
        key = client.get("did", "")
        for device in user["devices"]:
            if device["key"] == key:
                device["name"] = client.get("dn", "") or device["name"]
                device["os"] = client.get("os", "") or device["os"]
                return device
        if len(user["devices"]) >= user["max_devices"]:
            return None
        device = {"did": "dev-%04d" % self.data["next_device"], "key": key,
                  "name": client.get("dn", ""), "os": client.get("os", ""),
                  "create_at": int(time.time())}
        self.data["next_device"] += 1
        user["devices"].append(device)
        return device

    def _take_code(self, email, code):
        entry = self.data["codes"].get(email)
        if not entry or not code or entry["code"] != code.strip():
            return False
        if entry["expires_at"] < time.time():
            return False
        del self.data["codes"][email]
        return True

    # ----- tokens ------------------------------------------------------

    def check_token(self, token):
        if not token:
            return TokenCheck("none")
        with self.lock:
            record = self.data["tokens"].get(token)
            if record is None:
                return TokenCheck("unknown", token)
            user = self._user_by_uid(record["uid"])
            if user is None:
                return TokenCheck("unknown", token)
            if record["expires_at"] <= time.time():
                return TokenCheck("expired", token, user)
            return TokenCheck("valid", token, user)

    def expire_tokens(self, email=None, token=None):
        with self.lock:
            count = 0
            user = self._user(email) if email else None
            for key, record in self.data["tokens"].items():
                if key == token or (user and record["uid"] == user["uid"]):
                    record["expires_at"] = int(time.time()) - 1
                    count += 1
            self._save()
            return count

    # ----- account endpoints -------------------------------------------

    def send_verify(self, body):
        email = body["email"].strip().lower()
        if not valid_email(email):
            return Outcome(E_EMAIL_FORMAT)
        with self.lock:
            now = time.time()
            previous = self.data["codes"].get(email)
            if previous and now - previous["sent_at"] < self.settings["code_interval"]:
                return Outcome(E_TOO_FREQUENT)
            code = "%06d" % secrets.randbelow(10 ** 6)
            self.data["codes"][email] = {"code": code, "sent_at": now,
                                         "expires_at": now + self.settings["code_ttl"]}
            self._deliver_mail(email, code)
            self._save()
        return Outcome(200)

    def _deliver_mail(self, email, code):
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime())
        path = os.path.join(self.mailbox_dir, _mail_file_name(email))
        with open(path, "a", encoding="utf-8") as handle:
            handle.write(f"Date: {stamp}\nTo: {email}\nSubject: Your Kestro VPN code\n\n"
                         f"Your verification code is {code}. It is valid for "
                         f"{int(self.settings['code_ttl'] // 60)} minutes.\n"
                         f"CODE: {code}\n\n")

    def mailbox(self, email):
        with self.lock:
            email = email.strip().lower()
            path = os.path.join(self.mailbox_dir, _mail_file_name(email))
            if not os.path.exists(path):
                return None
            with open(path, encoding="utf-8") as handle:
                codes = re.findall(r"^CODE: (\d+)$", handle.read(), re.M)
            entry = self.data["codes"].get(email)
            return {"email": email, "code": codes[-1] if codes else None,
                    "count": len(codes), "file": path,
                    "sent_at": entry["sent_at"] if entry else None}

    def mailbox_overview(self):
        """(address, latest code, date line) per mailbox file, newest first."""
        with self.lock:
            mails = []
            for name in os.listdir(self.mailbox_dir):
                path = os.path.join(self.mailbox_dir, name)
                with open(path, encoding="utf-8") as handle:
                    text = handle.read()
                codes = re.findall(r"^CODE: (\d+)$", text, re.M)
                dates = re.findall(r"^Date: (.+)$", text, re.M)
                addresses = re.findall(r"^To: (.+)$", text, re.M)
                if codes and addresses:
                    mails.append((os.path.getmtime(path), addresses[-1], codes[-1],
                                  dates[-1] if dates else ""))
            mails.sort(reverse=True)
            return [(address, code, when) for _, address, code, when in mails]

    def register(self, body, client):
        email = body["email"].strip().lower()
        if not valid_email(email):
            return Outcome(E_EMAIL_FORMAT)
        if not body["password"] or body["password"] != body["password2"]:
            return Outcome(E_PASSWORD_FORMAT)
        with self.lock:
            if self._user(email):
                return Outcome(E_EMAIL_REGISTERED)
            inviter = None
            if body["invite_code"].strip():
                wanted = body["invite_code"].strip().upper()
                inviter = next((u for u in self.data["users"].values()
                                if u["invite_code"] == wanted), None)
                if inviter is None:
                    return Outcome(E_INVITE_WRONG)
            if not self._take_code(email, body["email_code"]):
                return Outcome(E_CODE_WRONG)
            uid = self.data["next_uid"]
            self.data["next_uid"] += 1
            user = {
                "uid": uid, "email": email,
                "password": crypto.hash_password(body["password"]),
                "expired_at": int(time.time()) + self.settings["trial_days"] * DAY,
                "invite_code": "K%05d" % uid, "stopped": False, "max_devices": 3,
                "invited_number": 0, "received_time": 0, "devices": [],
            }
            self.data["users"][email] = user
            if inviter is not None:
                inviter["invited_number"] += 1
                inviter["received_time"] += DAY
                inviter["expired_at"] = max(inviter["expired_at"], int(time.time())) + DAY
            device = self._attach_device(user, client)
            token = self._new_token(user, device["did"])
            self._save()
            return Outcome(200, self.user_info(user, token))

    def login(self, body, client):
        email = body["email"].strip().lower()
        if not valid_email(email):
            return Outcome(E_EMAIL_FORMAT)
        if not body["password"]:
            return Outcome(E_PASSWORD_FORMAT)
        with self.lock:
            user = self._user(email)
            if user is None:
                return Outcome(E_EMAIL_UNKNOWN)
            if not crypto.check_password(body["password"], user["password"]):
                return Outcome(E_PASSWORD_WRONG)
            if user["stopped"]:
                return Outcome(E_ACCOUNT_STOPPED)
            device = self._attach_device(user, client)
            if device is None:
                return Outcome(E_DEVICE_LIMIT)
            token = self._new_token(user, device["did"])
            self._save()
            return Outcome(200, self.user_info(user, token))

    def reset_password(self, body):
        email = body["email"].strip().lower()
        if not valid_email(email):
            return Outcome(E_EMAIL_FORMAT)
        if not body["password"] or body["password"] != body["password2"]:
            return Outcome(E_PASSWORD_FORMAT)
        with self.lock:
            user = self._user(email)
            if user is None:
                return Outcome(E_EMAIL_UNKNOWN)
            if not self._take_code(email, body["email_code"]):
                return Outcome(E_CODE_WRONG)
            user["password"] = crypto.hash_password(body["password"])
            # Whoever knew the old password loses the sessions it opened.
            self.data["tokens"] = {k: v for k, v in self.data["tokens"].items()
                                   if v["uid"] != user["uid"]}
            self._save()
            return Outcome(200, self.user_info(user))

    def modify_password(self, check, body):
        if not body["password"] or body["password"] != body["password2"]:
            return Outcome(E_PASSWORD_FORMAT)
        with self.lock:
            check.user["password"] = crypto.hash_password(body["password"])
            self._save()
            return Outcome(200, self.user_info(check.user, check.token))

    def refresh(self, check, retire=False):
        """Token refresh at client start: a new token, while the old one keeps
        working for a short grace time, since the client's other start-up
        requests may still be on their way with it. With `retire` (the
        "retire_token" fault) the old token is forgotten at once instead."""
        with self.lock:
            old = self.data["tokens"].get(check.token)
            if old is None:
                # Retired by another refresh since its check: not signed in,
                # as for a request without a token.
                return Outcome(200, result=False)
            token = self._new_token(check.user, old["device"])
            if retire:
                del self.data["tokens"][check.token]
            else:
                old["expires_at"] = min(old["expires_at"],
                                        int(time.time()) + int(self.settings["refresh_grace"]))
            self._save()
            return Outcome(200, self.user_info(check.user, token))

    def info(self, check):
        with self.lock:
            return Outcome(200, self.user_info(check.user, check.token))

    # ----- lines -------------------------------------------------------

    def _line(self, row, data=None):
        lid, name, country, kind, online = row
        return {"lid": lid, "name": name, "country": country, "type": kind,
                "host": self.line_host, "port": self.line_port, "online": online,
                "data": data}

    def lines(self):
        return Outcome(200, [self._line(row) for row in LINES])

    def line_connect(self, check, body):
        row = next((r for r in LINES if r[0] == body["lid"]), None)
        if row is None or not row[4]:
            return Outcome(E_NO_NODE, result=False)
        if body["mode"] not in ("auto", "global") or body["interfaces"] not in ("proxy", "tun"):
            return Outcome(E_NO_NODE, result=False)
        if check.user["expired_at"] <= time.time():
            return Outcome(E_ACCOUNT_EXPIRED, result=False)
        # "tun" gets the proxy configuration: the tunnel program adds what it needs.
        config = v2ray.client_config(self.line_host, self.line_port, body["mode"],
                                     body["ads"] == 1, self.dns_servers)
        return Outcome(200, self._line(row, v2ray.config_text(config)))

    # ----- devices, referral, notices ---------------------------------

    def devices(self, check):
        with self.lock:
            return Outcome(200, [{"did": d["did"], "name": d["name"], "os": d["os"],
                                  "create_at": d["create_at"]}
                                 for d in check.user["devices"]])

    def delete_device(self, check, body):
        with self.lock:
            user = check.user
            kept = [d for d in user["devices"] if d["did"] != body["did"]]
            if len(kept) == len(user["devices"]):
                # Nothing to delete: success for an idempotent call, but the
                # yes/no answer tells a test that the id was not one of ours.
                return Outcome(200, result=False)
            user["devices"] = kept
            self.data["tokens"] = {k: v for k, v in self.data["tokens"].items()
                                   if v["device"] != body["did"]}
            self._save()
            return Outcome(200)

    def invite_code(self, check):
        with self.lock:
            user = check.user
            return Outcome(200, {
                "code": user["invite_code"],
                "link": self._invite_link(user["invite_code"]),
                "msg": "Share your referral code: every friend who signs up with it "
                       "adds one day to your subscription.",
                "expired_at": user["expired_at"],
                "invited_number": user["invited_number"],
                "received_time": user["received_time"],
            })

    def notices(self):
        site = self.config["website"]
        return Outcome(200, [
            {"title": "Welcome to Kestro VPN", "pic": "", "link": f"{site}/home.html",
             "text": f"<div><p>Thanks for choosing Kestro VPN. New releases are on the "
                     f"<a href=\"{site}/download.html\">download page</a>.</p></div>",
             "created_at": 1700000000},
            {"title": "Scheduled maintenance", "pic": "", "link": "",
             "text": "<div><p>The <b>Hong Kong</b> line is offline for maintenance. "
                     "Please pick another line meanwhile.</p></div>",
             "created_at": 1700086400},
            # A remote picture the client must not fetch, and a script link
            # it must not follow.
            {"title": "Spring offer", "pic": f"{site}/offer.png", "link": f"{site}/offer.html",
             "text": f"<div><img src=\"{site}/offer.png\" width=\"200\"><p>Renew now and get "
                     f"a month free. <a href=\"javascript:alert(1)\">Details</a> on the "
                     f"<a href=\"{site}/offer.html\">offer page</a>.</p></div>",
             "created_at": 1700172800},
        ])

    # ----- commerce ----------------------------------------------------

    def plans(self):
        return Outcome(200, [
            {"pid": pid, "lifetime": lifetime, "price": price, "timeunit": unit,
             "currency": "USD", "currencysymbol": "$", "identity": f"plan-{pid}",
             "checked": checked}
            for pid, lifetime, price, unit, checked in PLANS])

    def payment_methods(self, base_url):
        return Outcome(200, [
            {"name": name, "pm": pm, "icon": pm,
             "icon_url": f"{base_url}/static/pm/{pm}.svg", "open": 1}
            for name, pm in PAYMENT_METHODS])

    def create_order(self, check, body, base_url):
        plan = next((p for p in PLANS if p[0] == body["pid"]), None)
        if plan is None:
            return Outcome(E_PAYMENT_FAILED, result=False)
        if body["pm"] not in [pm for _, pm in PAYMENT_METHODS]:
            return Outcome(E_PAYMENT_METHOD, result=False)
        with self.lock:
            number = "KO%s%04d" % (time.strftime("%Y%m%d"), self.data["next_order"])
            self.data["next_order"] += 1
            order = {"out_trade_no": number, "trade_no": "T" + number,
                     "uid": check.user["uid"], "pid": plan[0], "pm": body["pm"],
                     "amount": int(round(plan[2])), "status": "pending",
                     "created_at": int(time.time()), "paid_at": None}
            self.data["orders"][number] = order
            self._save()
            return Outcome(200, {"out_trade_no": number, "trade_no": order["trade_no"],
                                 "pay_url": f"{base_url}/pay/{number}", "prepay_id": "",
                                 "data_string": "", "amount": order["amount"]})

    def order(self, number):
        with self.lock:
            order = self.data["orders"].get(number)
            return copy.deepcopy(order) if order else None

    def pay_order(self, number):
        """Marks the order paid and extends the subscription; paying twice
        does not extend it twice."""
        with self.lock:
            order = self.data["orders"].get(number)
            if order is None:
                return None
            if order["status"] != "paid":
                plan = next(p for p in PLANS if p[0] == order["pid"])
                user = self._user_by_uid(order["uid"])
                days = UNIT_DAYS[plan[3]] * int(plan[1])
                user["expired_at"] = max(user["expired_at"], int(time.time())) + days * DAY
                order["status"] = "paid"
                order["paid_at"] = int(time.time())
                self._save()
            return copy.deepcopy(order)

    # ----- development -------------------------------------------------

    def update_document(self):
        with self.lock:
            return copy.deepcopy(self.data["update"])

    def set_update_document(self, document):
        with self.lock:
            self.data["update"] = document
            self._save()

    def upsert_user(self, fields):
        """Creates or changes an account directly, for tests that need an
        expired, stopped or crowded account."""
        email = fields["email"].strip().lower()
        with self.lock:
            user = self._user(email)
            if user is None:
                uid = self.data["next_uid"]
                self.data["next_uid"] += 1
                user = {"uid": uid, "email": email, "password": None,
                        "expired_at": int(time.time()) + 30 * DAY,
                        "invite_code": "K%05d" % uid, "stopped": False, "max_devices": 3,
                        "invited_number": 0, "received_time": 0, "devices": []}
                self.data["users"][email] = user
            if "password" in fields:
                user["password"] = crypto.hash_password(str(fields["password"]))
            for key in ("expired_at", "max_devices", "invited_number", "received_time"):
                if key in fields:
                    user[key] = int(fields[key])
            if "stopped" in fields:
                user["stopped"] = bool(fields["stopped"])
            self._save()
            return self.public_user(user)

    def public_user(self, user):
        shown = {k: v for k, v in user.items() if k != "password"}
        shown["devices"] = [{k: v for k, v in d.items() if k != "key"} for d in user["devices"]]
        return copy.deepcopy(shown)

    def users(self):
        with self.lock:
            return [self.public_user(u) for u in self.data["users"].values()]

    def orders(self):
        with self.lock:
            return copy.deepcopy(list(self.data["orders"].values()))

    def update_settings(self, changes):
        with self.lock:
            for key, value in changes.items():
                if key not in DEFAULT_SETTINGS:
                    raise KeyError(key)
                kind = type(DEFAULT_SETTINGS[key])
                if kind is bool and not isinstance(value, bool):
                    raise ValueError(f"{key} must be true or false")
                if kind is int and (isinstance(value, bool) or not isinstance(value, int)):
                    raise ValueError(f"{key} must be an integer")
            self.settings.update(changes)
            return dict(self.settings)
