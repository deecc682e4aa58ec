"""Switchable faults, so the client's handling of a broken service can be tested."""
import threading

# Faults that replace the whole answer; they work on every non-development route.
REPLACING = ("hang", "close", "status", "not_json")
# Faults that alter an answer the service has produced; they need an answer
# body to alter (an API envelope, or the update document).
ALTERING = ("wrong_type", "bad_ciphertext", "no_code")
MODES = ("none",) + REPLACING + ALTERING
CIPHER_VARIANTS = ("not_base64", "bad_padding", "bad_length")

# ----- hostile proxy core configurations -----
# Faults that change the configuration a line/connect answer hands the core
# (v2ray.hostile_config): "core_open" makes its inbounds listen on every
# address, open to the whole network; "core_silent" leaves it no inbound, so
# the core runs but never listens on its ports. They apply to line/connect
# only, whatever "path" says.
CORE_CONFIG = ("core_open", "core_silent")
CORE_CONFIG_PATH = "/api/v1/user/line/connect"
MODES += CORE_CONFIG


def core_config_setting(setting):
    """The setting as stored: a core configuration fault is bound to line/connect."""
    if setting.get("mode") in CORE_CONFIG:
        return dict(setting, path=CORE_CONFIG_PATH)
    return setting
# ----- end of hostile proxy core configurations -----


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
        setting = core_config_setting(setting)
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
