"""What every outside driver of the real client shares: the reference
service with its line server, the desktop's proxy settings, the proxy cores,
and `Client`, one run of the binary worked through the accessibility tree.

Used by the desktop tests (test_desktop.py) and the soak (bench/soak.py),
both started inside the session that session.sh provides."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import pyatspi

BINARY = os.environ["KESTRO_BINARY"]
SOURCE = Path(os.environ["KESTRO_SOURCE_DIR"])
SERVICE_PORT = 5087
LINE_SERVER_PORT = 10086
CORE_PORTS = (10808, 10809)
DEMO_EMAIL, DEMO_PASSWORD = "demo@kestro.test", "demo1234"


def catalogue(language):
    with open(SOURCE / "src/l10n/catalogues" / f"{language}.json", encoding="utf-8") as f:
        return json.load(f)


EN = catalogue("en")
# How long, in seconds, a signed-in call waits at most for the start-up token
# refresh (Session::kTokenRefreshWait): the deadline of what follows a start.
TOKEN_REFRESH_WAIT = int(re.search(
    r"kTokenRefreshWait \{ (\d+) \}",
    (SOURCE / "src/session/Session.h").read_text(encoding="utf-8")).group(1)) / 1000
SELECT_LINE = EN["select_line"]


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # a node can vanish while it is being read
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up after {timeout} s waiting for {what}")
        time.sleep(0.1)


def service(method, path, body=None):
    """A development call to the reference service; answers the decoded JSON."""
    request = urllib.request.Request(
        f"http://127.0.0.1:{SERVICE_PORT}{path}", method=method,
        data=None if body is None else json.dumps(body).encode("utf-8"),
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.loads(answer.read().decode("utf-8"))


def requests_to(endpoint):
    """The service's record of each request to an API endpoint ("islogin",
    "info", "line/connect"), oldest first."""
    return [record for record in service("GET", "/dev/requests")
            if record["path"].endswith("/" + endpoint)]


def mailed_codes(email):
    try:
        return service("GET", f"/dev/mailbox?email={urllib.parse.quote(email)}")
    except urllib.error.HTTPError:
        return {"count": 0, "code": None}


def port_taken(port):
    with socket.socket() as probe:
        probe.settimeout(0.3)
        return probe.connect_ex(("127.0.0.1", port)) == 0


class Backend:
    """The reference service on SERVICE_PORT and a line server behind it,
    with their state in a temporary folder."""

    def __init__(self):
        self.state = tempfile.TemporaryDirectory(prefix="kestro-desktop-")
        state = Path(self.state.name)
        self.service = self.line_server = None
        try:
            self.service = subprocess.Popen(
                [sys.executable, str(SOURCE / "refservice/kestro_refservice.py"), "--host",
                 "127.0.0.1", "--port", str(SERVICE_PORT), "--state-dir",
                 str(state / "service"), "--line-server", f"127.0.0.1:{LINE_SERVER_PORT}",
                 "--quiet"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            first = self.service.stdout.readline()
            if "listening" not in first:
                raise RuntimeError(f"the reference service did not start: {first}")
            config = subprocess.run(
                ["curl", "-sf", f"http://127.0.0.1:{SERVICE_PORT}/dev/line-server-config"],
                capture_output=True, check=True).stdout
            (state / "line.json").write_bytes(config)
            self.line_server = subprocess.Popen(
                ["v2ray", "-config", str(state / "line.json")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: port_taken(LINE_SERVER_PORT), 10, "the line server")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in (self.line_server, self.service):
            if process:
                process.terminate()
                process.wait()
        if self.service:
            self.service.stdout.close()
        self.state.cleanup()


class BusStandIn:
    """A desktop service played on the session bus by a small script that
    prints "ready" once it owns its name and then one JSON line for each
    thing it saw: the StatusNotifierWatcher a panel runs (each report of the
    tray item) or the notification service (each notice)."""

    TRAY_WATCHER = SOURCE / "tests/app/shell/sni_watcher.py"
    NOTIFICATIONS = SOURCE / "tests/desktop/notification_server.py"

    def __init__(self, script):
        self.process = subprocess.Popen(["/usr/bin/python3", "-u", str(script)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        first = self.process.stdout.readline().strip()
        if first != "ready":
            self.process.stdin.close()
            self.process.wait()
            self.process.stdout.close()
            raise RuntimeError(f"{script.name} did not start: {first!r}")
        self.lock = threading.Lock()
        self.seen = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.seen.append(json.loads(line))

    def records(self):
        with self.lock:
            return list(self.seen)

    def latest(self):
        records = self.records()
        return records[-1] if records else None

    def wait_for(self, predicate, timeout, what):
        """The first record that `predicate` accepts, waited for."""
        return wait_until(lambda: next(filter(predicate, self.records()), None), timeout, what)

    def stop(self):
        self.process.stdin.close()  # which ends it
        try:
            self.process.wait(3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(2)
        self.process.stdout.close()


def gsettings(*arguments):
    return subprocess.run(["gsettings", *arguments], capture_output=True, text=True,
                          check=True).stdout.strip()


def system_proxy():
    """(mode, host, port) of the desktop's proxy settings."""
    return (gsettings("get", "org.gnome.system.proxy", "mode").strip("'"),
            gsettings("get", "org.gnome.system.proxy.http", "host").strip("'"),
            gsettings("get", "org.gnome.system.proxy.http", "port"))


def set_system_proxy(mode, host="", port=0):
    gsettings("set", "org.gnome.system.proxy.http", "host", host)
    gsettings("set", "org.gnome.system.proxy.http", "port", str(port))
    gsettings("set", "org.gnome.system.proxy", "mode", mode)


# -- KDE Plasma's proxy settings (kioslaverc, through KDE's own tools) --------

KDE = {"XDG_CURRENT_DESKTOP": "KDE"}


def kdeconfig(tool, key, *value):
    return subprocess.run([tool, "--file", "kioslaverc", "--group", "Proxy Settings",
                           "--key", key, *value], capture_output=True, text=True,
                          check=True).stdout.strip()


def kde_proxy():
    """(ProxyType, httpProxy) of KDE's proxy settings."""
    return (kdeconfig("kreadconfig5", "ProxyType"), kdeconfig("kreadconfig5", "httpProxy"))


def set_kde_proxy(proxy_type, http=""):
    kdeconfig("kwriteconfig5", "httpProxy", http)
    kdeconfig("kwriteconfig5", "ProxyType", proxy_type)


def network_namespace(pid="self"):
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except OSError:  # gone, or not ours to look at
        return None


def core_pids():
    """The proxy cores on the loopback this run uses: v2ray reading its
    configuration from stdin, in this network namespace. The machine is
    shared, and a core another run started in a namespace of its own is
    none of ours, neither to count nor to end."""
    found = subprocess.run(["pgrep", "-f", "v2ray -config stdin:"], capture_output=True,
                           text=True).stdout.split()
    own = network_namespace()
    return [int(pid) for pid in found if network_namespace(pid) == own]


def core_gone():
    return not core_pids() and not any(port_taken(port) for port in CORE_PORTS)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def descendants(node):
    """Every showing node under `node`, breadth first."""
    queue = [node]
    while queue:
        current = queue.pop(0)
        for index in range(current.childCount):
            child = current.getChildAtIndex(index)
            if child is not None and showing(child):
                yield child
                queue.append(child)


def x_click(node):
    """Clicks the middle of `node` once it has stopped moving (panels slide in)."""
    def settled():
        first = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        time.sleep(0.3)
        second = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        same = (first.x, first.y, first.width, first.height) == (
            second.x, second.y, second.width, second.height)
        return second if same and second.width > 0 else None
    extents = wait_until(settled, 5, "the element to stop moving")
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def client_environment(home, environment=None):
    """What a run of the binary over the settings folder `home` sees."""
    # The configuration folder stays the session's (session.sh gives the
    # session a home of its own): dconf reads its database from there,
    # and the client must see the desktop settings the test sees.
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "XDG_DATA_HOME": str(home / "data"),
        "XDG_CACHE_HOME": str(home / "cache"),
        "LANG": "en_US.UTF-8",
        "QT_LOGGING_RULES": "kestro.*.debug=true",
    })
    env.update(environment or {})
    return env


def command_line(home, *arguments, timeout=120):
    """`kestro ARGUMENTS` as a user types it; answers the finished process
    (returncode, stdout, stderr as text)."""
    return subprocess.run([BINARY, *arguments], env=client_environment(home),
                          capture_output=True, text=True, timeout=timeout)


def client_pids():
    """Every running process of the client binary."""
    binary = os.path.realpath(BINARY)
    pids = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") == binary:
                    pids.append(int(entry.name))
            except OSError:
                continue
    return pids


class Client:
    """One run of the client binary over a settings folder (`home`)."""

    def __init__(self, home, environment=None, launcher=()):
        """launcher: a command the binary runs under, which must end in an
        exec of it (`ip netns exec`, say): the process id stays the client's,
        which the accessibility tree knows it by."""
        env = client_environment(home, environment)
        self.log = open(home / "client.log", "ab")
        self.process = subprocess.Popen([*launcher, BINARY], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    @property
    def pid(self):
        return self.process.pid

    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def find(self, role, name=None, timeout=15, contains=None, description=None):
        def search():
            app = self.app()
            if app is None:
                return None
            for node in descendants(app):
                if node.getRoleName() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                if description is not None and node.description != description:
                    continue
                if contains is not None and contains not in (node.name + node.description):
                    continue
                return node
            return None
        return wait_until(search, timeout, f"{role} {name or contains!r} in the client")

    def find_last(self, role, name, timeout=15):
        """The newest of several alike: a screen opened over another comes
        later in the tree than the one it covers."""
        def search():
            app = self.app()
            found = [node for node in descendants(app) if node.getRoleName() == role
                     and node.name == name] if app is not None else []
            return found[-1] if found else None
        return wait_until(search, timeout, f"{role} {name!r} in the client")

    def absent(self, role, name):
        app = self.app()
        return app is not None and not any(
            node.getRoleName() == role and node.name == name for node in descendants(app))

    def press(self, name, timeout=15):
        self.find("push button", name, timeout).queryAction().doAction(0)

    def type_into(self, field, text):
        """Types as a keyboard user would."""
        field.queryComponent().grabFocus()
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)

    def sign_in(self, email=DEMO_EMAIL, password=DEMO_PASSWORD):
        """From the home page: the line selector opens the sign-in screen."""
        self.open_line_picker()
        self.submit_sign_in(email, password)

    def submit_sign_in(self, email=DEMO_EMAIL, password=DEMO_PASSWORD):
        """Fills and sends the open sign-in screen; answers once it has closed."""
        self.type_into(self.find("text", EN["Email"]), email)
        self.type_into(self.find("password text", EN["Password"]), password)
        self.press(EN["Sign_in"])
        wait_until(lambda: self.absent("text", EN["Email"]), 15, "the sign-in screen to close")

    def open_line_picker(self):
        # Named by the chosen line, described by what it does.
        self.find("push button", description=SELECT_LINE).queryAction().doAction(0)

    def chosen_line(self):
        return self.find("push button", description=SELECT_LINE).name

    def connect(self):
        """Picks the first line and connects; answers when the core serves."""
        self.open_line_picker()
        line_list = self.find("list", timeout=15)
        first = wait_until(lambda: line_list.getChildAtIndex(0), 15, "a line in the picker")
        x_click(first)
        # Choosing another line connects by itself; choosing the line already
        # chosen leaves the button to the user.
        try:
            self.find("push button", EN["Connected"], timeout=3)
        except AssertionError:
            self.press(EN["Disconnected"])
            self.find("push button", EN["Connected"], timeout=20)
        wait_until(lambda: port_taken(10809), 10, "the core's HTTP port")

    def open_page(self, title):
        # Through the sidebar entry's own action, as a screen reader presses it.
        entry = self.find("page tab", title)
        action = entry.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))
        return self.find("label", title)

    def sign_out(self):
        """From the account page. Qt leaves pop-up menus out of the
        application's accessible children (a screen reader follows them by
        focus events), so the menu is worked by keyboard once open, as such a
        user would: the second entry."""
        x_click(self.find("push button", EN["More_options"]))
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
        self.find("label", EN["please_login"], timeout=10)

    def close_window(self):
        """The window manager's close button (session.sh restarts a window
        manager that went away, so try for a moment)."""
        wait_until(lambda: subprocess.run(["wmctrl", "-c", "Kestro VPN"],
                                          capture_output=True).returncode == 0,
                   10, "the window manager to take the close request")

    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the client (pid {self.pid}) did not end in {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
