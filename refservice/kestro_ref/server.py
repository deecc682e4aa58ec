"""HTTP front of the reference service: routing, request checks, faults, logging."""
import base64
import json
import os
import re
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote_plus, urlsplit

from . import crypto, pages, v2ray
from .config import is_ip_literal, is_line_server_host, is_loopback
from .misbehave import (ALTERING, CORE_CONFIG, ENDLESS_LIMIT, REPLACING, TOKEN_FAULTS,
                        Misbehaviour, OriginCatcher, hostile_payload, hostile_update)
from .service import PLANS, Service
from .wire import check_body, envelope

API_PREFIX = "/api/v1/user/"
PARAM_ORDER = ("aff", "did", "country", "language", "os", "osv", "dn", "version",
               "sign", "_t")
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Chrome/112.0.0.0 Safari/537.36")
MAX_SKEW = 300
MAX_BODY = 1 << 20
HANG_LIMIT = 600

# (method, path) -> (operation, body schema, token rule)
#   token rule: "public" ignores any token, "token" needs a valid one,
#   "optional" answers "not signed in" without one (the start-up refresh is
#   sent by signed-out clients too, and they should not see an error for it).
ENDPOINTS = {
    ("POST", API_PREFIX + "login"): ("login", "login", "public"),
    ("POST", API_PREFIX + "register"): ("register", "register", "public"),
    ("POST", API_PREFIX + "send_verify"): ("send_verify", "register", "public"),
    ("POST", API_PREFIX + "password/reset"): ("reset_password", "register", "public"),
    ("POST", API_PREFIX + "password/modify"): ("modify_password", "register", "token"),
    ("GET", API_PREFIX + "islogin"): ("islogin", None, "optional"),
    ("GET", API_PREFIX + "info"): ("info", None, "token"),
    ("GET", API_PREFIX + "lines"): ("lines", None, "token"),
    ("POST", API_PREFIX + "line/connect"): ("line_connect", "line_connect", "token"),
    ("GET", API_PREFIX + "devices"): ("devices", None, "token"),
    ("DELETE", API_PREFIX + "devices"): ("delete_device", "del_device", "token"),
    ("GET", API_PREFIX + "invite/code"): ("invite_code", None, "token"),
    ("GET", API_PREFIX + "notice"): ("notices", None, "public"),
    ("GET", API_PREFIX + "plan"): ("plans", None, "public"),
    ("GET", API_PREFIX + "payment/methods"): ("payment_methods", None, "public"),
    ("POST", API_PREFIX + "order"): ("order", "order", "token"),
}
KNOWN_PATHS = {path for _, path in ENDPOINTS}

_FORM_PART = re.compile(r"(?:[A-Za-z0-9\-._~+]|%[0-9A-F]{2})*")
_HEX32 = re.compile(r"[0-9a-f]{32}")


# ----- request checks ----------------------------------------------------

def read_query(raw_query):
    """Keys in the order sent, first value of each key, and encoding problems."""
    keys, values, warnings = [], {}, []
    for pair in raw_query.split("&") if raw_query else []:
        key_raw, _, value_raw = pair.partition("=")
        key = unquote_plus(key_raw, errors="replace")
        value = unquote_plus(value_raw, errors="replace")
        keys.append(key)
        values.setdefault(key, value)
        for part in (key_raw, value_raw):
            if "%20" in part:
                warnings.append(f"{key}: space sent as %20 instead of +")
            elif not _FORM_PART.fullmatch(part):
                warnings.append(f"{key}: not form-encoded (raw characters or "
                                f"lower-case escapes)")
    return keys, values, warnings


def value_warnings(values):
    warnings = []
    did = values.get("did", "")
    if did and not _HEX32.fullmatch(did):
        warnings.append("did is neither empty nor 32 lower-case hex digits")
    if not re.fullmatch(r"[A-Z]{2}", values.get("country", "")):
        warnings.append("country is not two upper-case letters")
    if "-" not in values.get("language", ""):
        warnings.append("language has no '-'")
    if values.get("os") not in ("darwin", "win", "linux"):
        warnings.append("os is not darwin, win or linux")
    if not re.fullmatch(r"\d+", values.get("version", "")):
        warnings.append("version is not a decimal number")
    if values.get("aff", "") != "":
        warnings.append("aff is not empty")
    if "'s " not in values.get("dn", ""):
        warnings.append("dn lacks the \"'s \" between account and product name")
    return warnings


def check_signature(method, path, keys, values, secret, now):
    """Returns (state, sign_valid, skew). state is "valid", "params" (the ten
    parameters are not all there in their order), "malformed", "wrong" or "stale".
    The signature is checked before the time, so a client with a wrong clock
    but the right secret hears "stale", and any other mismatch "wrong"."""
    sign, t_text = values.get("sign"), values.get("_t")
    sign_valid = None
    skew = None
    if sign is not None and t_text is not None:
        sign_valid = sign == crypto.request_signature(method, path, t_text, secret)
        if re.fullmatch(r"\d{1,12}", t_text):
            skew = int(now) - int(t_text)
    if tuple(keys) != PARAM_ORDER:
        return "params", sign_valid, skew
    if skew is None:
        return "malformed", sign_valid, skew
    if not sign_valid:
        return "wrong", sign_valid, skew
    if abs(now - int(t_text)) > MAX_SKEW:
        return "stale", sign_valid, skew
    return "valid", sign_valid, skew


# ----- faults that alter an answer ----------------------------------------

def _flip(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return 12345
    return value


def wrong_type(env, member=None):
    """Gives one member the wrong JSON type; answers which one."""
    entities = env.get("entities")
    record = entities if isinstance(entities, dict) else None
    if isinstance(entities, list) and entities and isinstance(entities[0], dict):
        record = entities[0]
    if member is not None:
        for holder in (record, env):
            if holder is not None and holder.get(member) is not None:
                holder[member] = _flip(holder[member])
                return member
        return None
    if record is not None:
        for key, value in record.items():
            if value is not None and not isinstance(value, (dict, list)):
                record[key] = _flip(value)
                return key
    env["timestamp"] = _flip(env["timestamp"])
    return "timestamp"


def garbage_ciphertext(variant, key):
    if variant == "bad_padding":
        return crypto.bad_padding_ciphertext(key)
    if variant == "bad_length":
        return crypto.bad_length_ciphertext()
    return "%%not*base64%%"


# ----- request log ----------------------------------------------------------

class RequestLog:
    """One JSON object per API request. Authorization values, bodies and
    passwords are never written; only body keys are."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        open(path, "a", encoding="utf-8").close()

    def append(self, record):
        line = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
        with self._lock, open(self.path, "a", encoding="utf-8") as handle:
            handle.write(line + "\n")

    def read(self):
        with self._lock, open(self.path, encoding="utf-8") as handle:
            return [json.loads(line) for line in handle if line.strip()]

    def clear(self):
        with self._lock:
            open(self.path, "w", encoding="utf-8").close()


# ----- server -----------------------------------------------------------------

class RefServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, service, quiet=True):
        self.service = service
        self.misbehaviour = Misbehaviour()
        self.request_log = RequestLog(os.path.join(service.state_dir, "requests.jsonl"))
        self.quiet = quiet
        self._catcher = None
        self._catcher_lock = threading.Lock()
        super().__init__(address, Handler)

    @property
    def base_url(self):
        host, port = self.server_address[:2]
        return f"http://{host}:{port}"

    def origin_catcher(self, start=True):
        """The other origin that "redirect" faults lead to; started on first use."""
        with self._catcher_lock:
            if self._catcher is None and start:
                self._catcher = OriginCatcher(self.server_address[0])
            return self._catcher

    def shutdown(self):
        self.misbehaviour.release_hanging()
        super().shutdown()
        catcher = self.origin_catcher(start=False)
        if catcher is not None:
            catcher.close()


def create_server(config, host="127.0.0.1", port=5087, state_dir=None, encrypt=False,
                  line_server=("127.0.0.1", 10086), quiet=True, dns_servers=()):
    if not is_loopback(host):
        raise ValueError(f"{host} is not a loopback address (127.0.0.0/8)")
    if not is_line_server_host(line_server[0]):
        raise ValueError(f"line server {line_server[0]} is neither a loopback "
                         "nor a test network address")
    for server in dns_servers:
        if not is_ip_literal(server):
            raise ValueError(f"DNS server {server!r} is not an IP address")
    if state_dir is None:
        state_dir = tempfile.mkdtemp(prefix="kestro-refservice-")
    os.makedirs(state_dir, exist_ok=True)
    service = Service(config, state_dir, line_server[0], line_server[1], encrypt,
                      dns_servers)
    return RefServer((host, port), service, quiet)


class BadRequest(Exception):
    pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KestroRefService/1.0"

    def do_GET(self):
        self._dispatch()

    do_POST = do_DELETE = do_PUT = do_PATCH = do_GET

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            sys.stderr.write("%s %s\n" % (time.strftime("%H:%M:%S"), fmt % args))

    # ----- plumbing -----

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
                if sum(map(len, chunks)) > MAX_BODY:
                    raise BadRequest("body too large")
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise BadRequest("body too large")
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8",
              headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status in (204, 304) or status < 200:
            # These statuses carry no body, and no length either.
            self.end_headers()
            return
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _send_json(self, status, value):
        body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        self._send(status, body, "application/json; charset=utf-8")

    def _send_html(self, status, text):
        self._send(status, text.encode("utf-8"), "text/html; charset=utf-8")

    def _dispatch(self):
        url = urlsplit(self.path)
        try:
            body = self._read_body()
        except (BadRequest, ValueError) as exc:
            self.close_connection = True
            self._send_json(400, {"error": str(exc)})
            return
        if url.path.startswith("/dev/"):
            self._dev(url.path, url.query, body)
        elif url.path.startswith(API_PREFIX):
            self._api(url.path, url.query, body)
        else:
            self._web(url.path, body)

    # ----- faults that replace the answer -----

    def _replace(self, fault):
        mode = fault["mode"]
        if mode in ("endless", "redirect"):
            return self._hostile(fault)
        if mode == "hang":
            # Hold the connection without a word until released or the limit.
            self.server.misbehaviour.hang_event().wait(fault.get("seconds", HANG_LIMIT))
            self.close_connection = True
            return None
        if mode == "close":
            self.close_connection = True
            return None
        if mode == "not_json":
            text = fault.get("body", "<html><body>Service temporarily unavailable"
                                     "</body></html>")
            self._send(200, text.encode("utf-8"),
                       fault.get("content_type", "application/json"))
            return 200
        status = fault["status"]
        if "body" in fault:
            self._send(status, str(fault["body"]).encode("utf-8"),
                       fault.get("content_type", "application/json"))
        else:
            self._send_json(status, envelope(fault.get("code", status), result=False,
                                             description="injected fault"))
        return status

    # ----- hostile answers: an endless body, a redirect to another origin -----

    def _hostile(self, fault):
        if fault["mode"] == "redirect":
            target = fault.get("target") or self.server.origin_catcher().url + self.path
            status = fault.get("status", 302)
            self._send(status, b"", headers=[("Location", target)])
            return status
        released = self.server.misbehaviour.hang_event()
        piece = b" " * fault.get("piece", 64 * 1024)
        chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
        interval = fault.get("interval", 0)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        # The answer never ends properly: when it stops, the connection closes.
        self.close_connection = True
        sent = 0
        try:
            while sent < ENDLESS_LIMIT and not released.is_set():
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(piece)
                if interval:
                    released.wait(interval)
        except (BrokenPipeError, ConnectionResetError):
            pass
        return 200

    # ----- the API -----

    def _api(self, path, raw_query, raw_body):
        server, service = self.server, self.server.service
        now = time.time()
        keys, values, warnings = read_query(raw_query)
        warnings += value_warnings(values)
        state, sign_valid, skew = check_signature(
            self.command, path, keys, values, service.config["signing_secret"], now)
        token_header = self.headers.get("Authorization")
        check = service.check_token(token_header)
        if token_header and token_header.lower().startswith(("bearer ", "token ")):
            warnings.append("Authorization has a scheme word")
        if self.headers.get("User-Agent") != USER_AGENT:
            warnings.append("user-agent differs")
        content_type = self.headers.get("Content-Type", "")
        if self.command == "GET" and (raw_body or content_type):
            warnings.append("GET with a body or content type")
        body = None
        body_error = None
        if raw_body and self.command != "GET":
            if not content_type.lower().startswith("application/json"):
                warnings.append("body without application/json content type")
            try:
                body = json.loads(raw_body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                body_error = "body is not JSON"
        record = {
            "ts": round(now, 3), "method": self.command, "path": path,
            "params": keys, "params_ok": tuple(keys) == PARAM_ORDER,
            "query": {k: v for k, v in values.items()},
            "signature": state, "sign_valid": sign_valid, "t_skew": skew,
            "token": check.state,
            "body_keys": list(body) if isinstance(body, dict) else None,
            "warnings": warnings, "fault": None,
        }
        fault = server.misbehaviour.take(path, ALTERING)
        if fault:
            record["fault"] = fault["mode"]
        # Entries are written before the answer goes out, so that the log's
        # order is the order in which the client saw its answers.
        if fault and fault["mode"] in REPLACING:
            record["status"] = {"hang": None, "close": None, "not_json": 200, "endless": 200,
                                "redirect": fault.get("status", 302)}.get(
                fault["mode"], fault.get("status"))
            record["code"] = None
            server.request_log.append(record)
            self._replace(fault)
            return

        retire = bool(fault and fault["mode"] in TOKEN_FAULTS)
        status, env = self._api_answer(path, state, check, body, body_error, record, retire)
        if fault and fault["mode"] in CORE_CONFIG:
            make_core_config_hostile(env, fault["mode"])
        encrypted_payload = (service.settings["encrypt"] and env.get("code") == 200
                             and env.get("entities") is not None)
        if fault and fault["mode"] == "wrong_type":
            record["fault_member"] = wrong_type(env, fault.get("member"))
        if fault and fault["mode"] == "hostile" and env.get("code") == 200:
            env["entities"] = hostile_payload(path, env.get("entities"),
                                              fault.get("content", "all"))
        if service.settings["encrypt"]:
            env["encrypted"] = encrypted_payload
        if encrypted_payload:
            env["entities"] = crypto.encrypt_payload(env["entities"],
                                                     service.config["payload_key"])
        if fault and fault["mode"] == "bad_ciphertext":
            env["encrypted"] = True
            env["entities"] = garbage_ciphertext(fault.get("variant", "not_base64"),
                                                 service.config["payload_key"])
        if fault and fault["mode"] == "no_code":
            env.pop("code", None)
        record["status"] = status
        record["code"] = env.get("code") if isinstance(env.get("code"), int) else None
        if retire:
            # Held before the entry is written: the log keeps the order of
            # the answers.
            hold_refresh_answer(server.misbehaviour, fault)
        server.request_log.append(record)
        self._send_json(status, env)

    def _api_answer(self, path, sign_state, check, body, body_error, record, retire=False):
        service = self.server.service
        if sign_state in ("params", "malformed", "wrong"):
            return 403, envelope(1001, description="signature not valid", uri=path)
        if sign_state == "stale":
            return 403, envelope(1004, description="signature time out of range", uri=path)
        endpoint = ENDPOINTS.get((self.command, path))
        if endpoint is None:
            if path in KNOWN_PATHS:
                return 405, envelope(405, description="method not allowed", uri=path)
            return 404, envelope(404, description="no such endpoint", uri=path)
        operation, schema, token_rule = endpoint
        if token_rule != "public":
            if check.state == "none" and token_rule == "optional":
                return 200, envelope(200, result=False, uri=path)
            if check.state in ("none", "unknown"):
                return 403, envelope(1002, description="token not valid", uri=path)
            if check.state == "expired":
                return 403, envelope(1003, description="token expired", uri=path)
            if check.user.get("stopped"):
                return 200, envelope(10009, uri=path)
        if schema is not None:
            if body_error or body is None:
                record["body_errors"] = [body_error or "missing body"]
                return 400, envelope(400, description=record["body_errors"][0], uri=path)
            errors, body_warnings = check_body(schema, body)
            record["warnings"] += body_warnings
            if errors:
                record["body_errors"] = errors
                return 400, envelope(400, description="; ".join(errors), uri=path)
        client = {"did": record["query"].get("did", ""), "dn": record["query"].get("dn", ""),
                  "os": record["query"].get("os", "")}
        base_url = self.server.base_url
        calls = {
            "login": lambda: service.login(body, client),
            "register": lambda: service.register(body, client),
            "send_verify": lambda: service.send_verify(body),
            "reset_password": lambda: service.reset_password(body),
            "modify_password": lambda: service.modify_password(check, body),
            "islogin": lambda: service.refresh(check, retire),
            "info": lambda: service.info(check),
            "lines": service.lines,
            "line_connect": lambda: service.line_connect(check, body),
            "devices": lambda: service.devices(check),
            "delete_device": lambda: service.delete_device(check, body),
            "invite_code": lambda: service.invite_code(check),
            "notices": service.notices,
            "plans": service.plans,
            "payment_methods": lambda: service.payment_methods(base_url),
            "order": lambda: service.create_order(check, body, base_url),
        }
        outcome = calls[operation]()
        return 200, envelope(outcome.code, result=outcome.result, entities=outcome.entities,
                             uri=path)

    # ----- web pages, update document, connectivity check -----

    def _web(self, path, raw_body):
        server, service = self.server, self.server.service
        fault = server.misbehaviour.take(
            path, ("wrong_type", "bad_ciphertext", "hostile") if path == "/update" else ())
        if fault and fault["mode"] in REPLACING:
            self._replace(fault)
            return
        if path == "/generate_204" and self.command == "GET":
            self._send(204)
        elif path == "/update" and self.command == "GET":
            document = service.update_document()
            if fault and fault["mode"] == "hostile":
                hostile_update(document, fault.get("content", "all"))
            if fault and fault["mode"] == "wrong_type":
                for entry in document.values():
                    if isinstance(entry, dict) and entry.get("version") is not None:
                        entry["version"] = _flip(entry["version"])
            text = base64.b64encode(json.dumps(document, ensure_ascii=False).encode("utf-8"))
            if fault and fault["mode"] == "bad_ciphertext":
                text = b"%%not*base64%%"
            # A trailing line break, as a file served by a plain web server would have.
            self._send(200, text + b"\n", "text/plain; charset=utf-8")
        elif path == "/mailbox.html" and self.command == "GET":
            self._send_html(200, pages.mailbox_page(service.mailbox_overview()))
        elif path in pages.STATIC_PAGES and self.command == "GET":
            self._send_html(200, pages.page(*pages.STATIC_PAGES[path]))
        elif path == "/" and self.command == "GET":
            self._send_html(200, pages.index_page(server.base_url))
        elif path.startswith("/static/pm/") and path.endswith(".svg"):
            pm = path[len("/static/pm/"):-len(".svg")]
            self._send(200, pages.payment_icon(pm).encode("utf-8"), "image/svg+xml")
        elif path.startswith("/pay/"):
            self._payment(path[len("/pay/"):])
        else:
            self._send_html(404, pages.page("Not found", "<p>No such page.</p>"))

    def _payment(self, rest):
        service = self.server.service
        number, _, tail = rest.partition("/")
        order = service.order(number)
        if order is None:
            self._send_html(404, pages.page("Unknown order", "<p>No such order.</p>"))
        elif tail == "status" and self.command == "GET":
            self._send_json(200, {k: order[k] for k in
                                  ("out_trade_no", "status", "amount", "pid", "paid_at")})
        elif tail == "" and self.command == "POST":
            service.pay_order(number)
            self._send(303, b"", headers=[("Location", f"/pay/{number}")])
        elif tail == "" and self.command == "GET":
            plan = next(p for p in PLANS if p[0] == order["pid"])
            self._send_html(200, pages.payment_page(order, f"{plan[1]} {plan[3]}"))
        else:
            self._send_html(405, pages.page("Not allowed", "<p>Method not allowed.</p>"))

    # ----- development routes -----

    def _dev(self, path, raw_query, raw_body):
        server, service = self.server, self.server.service
        query = {k: v[0] for k, v in parse_qs(raw_query).items()}
        body = None
        if raw_body:
            try:
                body = json.loads(raw_body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                self._send_json(400, {"error": "body is not JSON"})
                return
        route = (self.command, path)
        try:
            if route == ("GET", "/dev/mailbox"):
                if not query.get("email"):
                    self._send_json(400, {"error": "email query parameter required"})
                    return
                mail = service.mailbox(query["email"])
                if mail is None:
                    self._send_json(404, {"error": "no mail for this address"})
                else:
                    self._send_json(200, mail)
            elif route == ("GET", "/dev/line-server-config"):
                self._send_json(200, v2ray.line_server_config(service.line_host,
                                                              service.line_port))
            elif route == ("GET", "/dev/misbehave"):
                self._send_json(200, server.misbehaviour.current())
            elif route == ("POST", "/dev/misbehave"):
                self._send_json(200, server.misbehaviour.configure(body or {}))
            elif route == ("GET", "/dev/misbehave/caught"):
                catcher = server.origin_catcher(start=False)
                self._send_json(200, catcher.records() if catcher else [])
            elif route == ("POST", "/dev/reset"):
                server.misbehaviour.configure({"mode": "none"})
                catcher = server.origin_catcher(start=False)
                if catcher:
                    catcher.clear()
                service.reset()
                server.request_log.clear()
                self._send_json(200, {"ok": True})
            elif route == ("GET", "/dev/config"):
                self._send_json(200, dict(service.settings))
            elif route == ("POST", "/dev/config"):
                if not isinstance(body, dict):
                    raise ValueError("expected a JSON object")
                self._send_json(200, service.update_settings(body))
            elif route == ("GET", "/dev/requests"):
                self._send_json(200, server.request_log.read())
            elif route == ("GET", "/dev/users"):
                self._send_json(200, service.users())
            elif route == ("POST", "/dev/user"):
                if not isinstance(body, dict) or not isinstance(body.get("email"), str):
                    raise ValueError("expected a JSON object with an email")
                self._send_json(200, service.upsert_user(body))
            elif route == ("POST", "/dev/token/expire"):
                if not isinstance(body, dict) or not (body.get("email") or body.get("token")):
                    raise ValueError("expected {\"email\": ...} or {\"token\": ...}")
                count = service.expire_tokens(body.get("email"), body.get("token"))
                self._send_json(200, {"expired": count})
            elif route == ("GET", "/dev/orders"):
                self._send_json(200, service.orders())
            elif route == ("GET", "/dev/update"):
                self._send_json(200, service.update_document())
            elif route == ("POST", "/dev/update"):
                if not isinstance(body, dict):
                    raise ValueError("expected the update document, a JSON object")
                service.set_update_document(body)
                self._send_json(200, body)
            else:
                self._send_json(404, {"error": "no such development route"})
        except (KeyError, ValueError) as exc:
            self._send_json(400, {"error": str(exc)})


# ----- hostile proxy core configurations (misbehave.CORE_CONFIG) -----

def make_core_config_hostile(env, mode):
    """Rewrites the configuration in a successful line/connect answer in place,
    before it is encrypted; an answer without one is left alone."""
    line = env.get("entities")
    if env.get("code") != 200 or not isinstance(line, dict) or not line.get("data"):
        return
    line["data"] = v2ray.config_text(v2ray.hostile_config(json.loads(line["data"]), mode))


# ----- a refresh that retires the token it replaces (misbehave.TOKEN_FAULTS) -----

def hold_refresh_answer(misbehaviour, fault):
    """Holds the refresh's answer for the fault's `delay`; the old token is
    already gone, so the client's calls meanwhile meet a retired token. A
    change of fault or a reset lets it go at once."""
    delay = fault.get("delay", 0)
    if delay:
        misbehaviour.hang_event().wait(delay)
