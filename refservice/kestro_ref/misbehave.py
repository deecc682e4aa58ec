"""Switchable faults, so the client's handling of a broken service can be tested."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

# ----- hostile content (its own block: see the end of this file) -----
CONTENT_FAULTS = ("hostile",)

# Faults that replace the whole answer; they work on every non-development route.
REPLACING = ("hang", "close", "status", "not_json", "endless", "redirect")
# Faults that alter an answer the service has produced; they need an answer
# body to alter (an API envelope, or the update document).
ALTERING = ("wrong_type", "bad_ciphertext", "no_code") + CONTENT_FAULTS
MODES = ("none",) + REPLACING + ALTERING
CIPHER_VARIANTS = ("not_base64", "bad_padding", "bad_length")

# ----- hostile proxy core configurations -----
# Faults that change the configuration a line/connect answer hands the core
# (v2ray.hostile_config): "core_open" makes its inbounds listen on every
# address, open to the whole network; "core_open_beside" keeps them on
# 127.0.0.1 and adds one on every address at port 10810; "core_silent" leaves
# it no inbound, so the core runs but never listens on its ports. They apply
# to line/connect only, whatever "path" says.
CORE_CONFIG = ("core_open", "core_open_beside", "core_silent")
CORE_CONFIG_PATH = "/api/v1/user/line/connect"
MODES += CORE_CONFIG


def core_config_setting(setting):
    """The setting as stored: a core configuration fault is bound to line/connect."""
    if setting.get("mode") in CORE_CONFIG:
        return dict(setting, path=CORE_CONFIG_PATH)
    return setting
# ----- end of hostile proxy core configurations -----

# ----- a refresh that retires the token it replaces -----
# "retire_token": the start-up refresh (islogin) hands out a new token and the
# token it replaces stops working at once (a later call with it gets 403,
# code 1002), instead of after the usual grace time. `delay` (seconds, 0..60,
# default 0) holds the answer back that long after the old token was retired,
# so the calls a client makes meanwhile with the old token are refused; a
# change of fault or a reset lets a held answer go at once. It applies to
# islogin only, whatever "path" says.
TOKEN_FAULTS = ("retire_token",)
TOKEN_FAULT_PATH = "/api/v1/user/islogin"
TOKEN_FAULT_MAX_DELAY = 60
MODES += TOKEN_FAULTS


def token_fault_setting(setting):
    """The setting as stored: checked, and bound to islogin."""
    if setting.get("mode") not in TOKEN_FAULTS:
        return setting
    delay = setting.get("delay", 0)
    if (isinstance(delay, bool) or not isinstance(delay, (int, float))
            or not 0 <= delay <= TOKEN_FAULT_MAX_DELAY):
        raise ValueError(f"delay must be a number of seconds 0..{TOKEN_FAULT_MAX_DELAY}")
    return dict(setting, path=TOKEN_FAULT_PATH)
# ----- end of a refresh that retires the token it replaces -----


class Misbehaviour:
    def __init__(self):
        self._lock = threading.Lock()
        self._setting = {"mode": "none"}
        self._release = threading.Event()

    def configure(self, setting):
        if not isinstance(setting, dict):
            raise ValueError("expected a JSON object")
        mode = setting.get("mode", "none")
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode!r}; one of {', '.join(MODES)}")
        count = setting.get("count")
        if count is not None and (isinstance(count, bool) or not isinstance(count, int)
                                  or count < 1):
            raise ValueError("count must be a positive integer")
        if mode == "status":
            status = setting.get("status")
            if isinstance(status, bool) or not isinstance(status, int) or not 100 <= status <= 599:
                raise ValueError("mode status needs an HTTP status 100..599")
        if setting.get("variant", "not_base64") not in CIPHER_VARIANTS:
            raise ValueError(f"variant must be one of {', '.join(CIPHER_VARIANTS)}")
        path = setting.get("path")
        if path is not None and not isinstance(path, str):
            raise ValueError("path must be text")
        check_hostile(setting)
        if mode in HOSTILE_ANSWERS:
            check_hostile_answer(mode, setting)
        setting = core_config_setting(setting)
        setting = token_fault_setting(setting)
        with self._lock:
            self._setting = dict(setting, mode=mode)
            self.release_hanging()
        return self.current()

    def current(self):
        with self._lock:
            return dict(self._setting)

    def release_hanging(self):
        """Lets every connection held by "hang" go; they are closed unanswered."""
        self._release.set()
        self._release = threading.Event()

    def hang_event(self):
        return self._release

    @staticmethod
    def _matches(filter_path, path):
        if filter_path is None:
            return True
        if filter_path.endswith("/"):
            return path.startswith(filter_path)
        return path == filter_path

    def take(self, path, alterable):
        """The fault to apply to this request, or None. A fault counts one
        request only when it is applied."""
        with self._lock:
            setting = self._setting
            mode = setting["mode"]
            if mode == "none" or not self._matches(setting.get("path"), path):
                return None
            if mode in ALTERING and not alterable:
                return None
            if setting.get("count") is not None:
                setting["count"] -= 1
                if setting["count"] <= 0:
                    self._setting = {"mode": "none"}
            return dict(setting)


# ----- hostile content -----
#
# "hostile" keeps the answer well formed and fills it with what a service, or
# any device on an account (each names itself), can put there: texts with
# markup that names local files, data: and web pictures and style sheets,
# and numbers at the edges of what the client reads. `content` chooses:
#   "markup"    texts only (device, line, plan and payment method names,
#               notice titles and bodies, the referral text, update notes);
#   "numbers"   numbers only (expiry and referral times near 2**63, prices of
#               1e19 and beyond, extreme counts, versions and types);
#   "nonfinite" prices written NaN, Infinity and -Infinity, which JSON does
#               not allow: the client must refuse the whole answer;
#   "all"       markup and numbers (the default).

HOSTILE_CONTENT = ("markup", "numbers", "nonfinite", "all")

# The device name from the issue: bold text, then a picture of /dev/zero.
HOSTILE_NAME = '<b>Bold</b><img src="file:///dev/zero">'
HOSTILE_TITLE = 'R&D <img src="file:///dev/zero"><b>notice</b>'
# A 1x1 PNG, so a client that decodes data: addresses would show a picture.
_PIXEL = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAA"
          "AABJRU5ErkJggg==")
HOSTILE_NOTICE = (
    '<link rel="stylesheet" type="text/css" href="file:///dev/zero">'
    '<style>@import url("file:///dev/zero"); p { background-image: url(file:///dev/zero) }'
    '</style>'
    '<table background="file:///dev/zero"><tr><td>'
    '<p>Pictures the client must not load: '
    '<img src="file:///dev/zero"> <img src="/dev/zero"> <img src="zero.png"> '
    f'<img src="data:image/png;base64,{_PIXEL}" width="40" height="40"> '
    '<img src="http://127.0.0.1:9/track.png"> '
    '<img src="file:///dev/zero" width="100000000" height="100000000">'
    '</p><p><span title=\'<img src="file:///dev/zero">\'>A title that is markup</span>, '
    '<a href="file:///etc/passwd">a file link</a> and '
    '<a href="https://example.com/ok">a web link</a>.</p>'
    '</td></tr></table>')
INT64_MAX = 2 ** 63 - 1
INT64_MIN = -2 ** 63


def check_hostile(setting):
    if setting.get("mode") == "hostile" and setting.get("content", "all") not in HOSTILE_CONTENT:
        raise ValueError(f"content must be one of {', '.join(HOSTILE_CONTENT)}")


def _records(entities):
    if isinstance(entities, list):
        return [r for r in entities if isinstance(r, dict)]
    return [entities] if isinstance(entities, dict) else []


def hostile_payload(path, entities, content="all"):
    """The payload of an API answer on `path` with hostile content. Answers
    the payload (changed in place where it is a record or a list)."""
    markup = content in ("markup", "all")
    numbers = content in ("numbers", "all")
    endpoint = path.rsplit("/api/v1/user/", 1)[-1]
    records = _records(entities)
    for index, record in enumerate(records):
        if endpoint == "devices":
            if markup:
                record["name"] = HOSTILE_NAME if index == 0 else f"R&D <i>{record['name']}</i>"
            if numbers:
                record["create_at"] = INT64_MAX if index % 2 == 0 else INT64_MIN
        elif endpoint in ("lines", "line/connect"):
            if markup:
                record["name"] = HOSTILE_NAME if index == 0 else f"<u>{record['name']}</u> & co"
            if numbers:
                record["type"] = INT64_MAX if index % 2 == 0 else INT64_MIN
        elif endpoint == "plan":
            if markup:
                record["currencysymbol"] = '<img src="file:///dev/zero">'
                record["lifetime"] = "<i>12</i>"
                record["timeunit"] = "<b>months</b> & more"
            if numbers:
                record["price"] = [1e19, -1e19, 1.7976931348623157e308, INT64_MAX + 1,
                                   5e-324][index % 5]
            if content == "nonfinite":
                record["price"] = [float("nan"), float("inf"), float("-inf")][index % 3]
        elif endpoint == "payment/methods":
            if markup:
                record["name"] = HOSTILE_NAME
        elif endpoint == "notice":
            if markup:
                record["title"] = HOSTILE_TITLE
                record["text"] = HOSTILE_NOTICE
            if numbers:
                record["created_at"] = INT64_MAX
        elif endpoint == "invite/code":
            if markup:
                record["msg"] = HOSTILE_NAME
            if numbers:
                record.update(received_time=INT64_MAX, invited_number=INT64_MAX,
                              expired_at=INT64_MIN)
        elif endpoint in ("info", "login", "register", "islogin"):
            if numbers and "expired_at" in record:
                record["expired_at"] = INT64_MAX
    return entities


def hostile_update(document, content="all"):
    """The update document with hostile notes, names and numbers."""
    for entry in document.values():
        if not isinstance(entry, dict):
            continue
        if content in ("markup", "all"):
            entry["msg"] = HOSTILE_NAME
            entry["name"] = '<img src="file:///dev/zero">1.1'
        if content in ("numbers", "all"):
            entry["version"] = INT64_MAX
            entry["force"] = INT64_MIN
    return document

# ----- hostile answers: an endless body, a redirect to another origin -------
#
# "endless" answers 200 and then streams a chunked body of blanks that never
# ends: `piece` bytes (default 64 KiB) every `interval` seconds (default 0, as
# fast as the client reads). It stops when the client hangs up, when the
# fault is changed or reset, or after ENDLESS_LIMIT bytes, so a forgotten
# fault cannot keep a thread busy for ever.
# "redirect" answers `status` (default 302) with a Location on another
# origin: `target` if given, else the same request on the service's catcher,
# a second listener (same address, another port) that records what reaches
# it (GET /dev/misbehave/caught).

HOSTILE_ANSWERS = ("endless", "redirect")
REDIRECT_STATUSES = (301, 302, 303, 307, 308)
ENDLESS_LIMIT = 1 << 30
MAX_PIECE = 1 << 20


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def check_hostile_answer(mode, setting):
    if mode == "endless":
        piece = setting.get("piece", 64 * 1024)
        if isinstance(piece, bool) or not isinstance(piece, int) or not 1 <= piece <= MAX_PIECE:
            raise ValueError(f"piece must be an integer 1..{MAX_PIECE}")
        interval = setting.get("interval", 0)
        if not _is_number(interval) or not 0 <= interval <= 60:
            raise ValueError("interval must be a number of seconds 0..60")
    else:
        status = setting.get("status", 302)
        if status not in REDIRECT_STATUSES or isinstance(status, bool):
            raise ValueError("mode redirect needs a status of "
                             + ", ".join(map(str, REDIRECT_STATUSES)))
        target = setting.get("target")
        if target is not None and (not isinstance(target, str)
                                   or urlsplit(target).scheme not in ("http", "https")
                                   or not urlsplit(target).netloc):
            raise ValueError("target must be an absolute http(s) URL")


class OriginCatcher:
    """Another origin for redirects to lead to. It records every request that
    reaches it: method, target, and whether an Authorization header or a body
    came along (never their values), and answers a plain envelope, so a
    client that follows the redirect looks successful."""

    def __init__(self, host):
        self._lock = threading.Lock()
        self._records = []
        catcher = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(min(length, 1 << 20)) if length > 0 else b""
                with catcher._lock:
                    catcher._records.append({
                        "method": self.command, "target": self.path,
                        "authorization": self.headers.get("Authorization") is not None,
                        "body": bool(body),
                    })
                answer = json.dumps({"code": 200, "result": True}).encode()
                # One request per connection: nothing waits on a client that
                # may hang up at any moment.
                self.close_connection = True
                self.send_response(200)
                self.send_header("Connection", "close")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            do_POST = do_DELETE = do_PUT = do_PATCH = do_GET

            def log_message(self, fmt, *args):
                pass

        self._server = ThreadingHTTPServer((host, 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def url(self):
        host, port = self._server.server_address[:2]
        return f"http://{host}:{port}"

    def records(self):
        with self._lock:
            return list(self._records)

    def clear(self):
        with self._lock:
            self._records.clear()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
