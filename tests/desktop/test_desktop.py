#!/usr/bin/python3
"""The real client on a real X display, driven from outside: the window
manager closes it, signals end it, a screen reader reads and fills it.

Started by run.sh, which provides the display, the window manager, the
accessibility bus and a private session (keyring, dconf)."""

import json
import shutil
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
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
KILL_RUNS = int(os.environ.get("KESTRO_KILL_RUNS", "20"))


def catalogue(language):
    with open(SOURCE / "src/l10n/catalogues" / f"{language}.json", encoding="utf-8") as f:
        return json.load(f)


EN = catalogue("en")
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


def mailed_codes(email):
    try:
        return service("GET", f"/dev/mailbox?email={urllib.parse.quote(email)}")
    except urllib.error.HTTPError:
        return {"count": 0, "code": None}


def port_taken(port):
    with socket.socket() as probe:
        probe.settimeout(0.3)
        return probe.connect_ex(("127.0.0.1", port)) == 0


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


def core_pids():
    """The client's proxy cores: v2ray reading its configuration from stdin."""
    found = subprocess.run(["pgrep", "-f", "v2ray -config stdin:"], capture_output=True,
                           text=True).stdout.split()
    return [int(pid) for pid in found]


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


class Client:
    """One run of the client binary over a settings folder (`home`)."""

    def __init__(self, home, environment=None):
        # The configuration folder stays the session's (run.sh gives the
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
        self.log = open(home / "client.log", "ab")
        self.process = subprocess.Popen([BINARY], env=env, stdout=self.log,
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
        self.open_line_picker()
        self.type_into(self.find("text", EN["Email"]), email)
        self.type_into(self.find("password text", EN["Password"]), password)
        self.press(EN["Sign_in"])
        wait_until(lambda: self.absent("text", EN["Email"]), 15, "the sign-in screen to close")

    def open_line_picker(self):
        # Named by the chosen line, described by what it does.
        self.find("push button", description=SELECT_LINE).queryAction().doAction(0)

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

    def close_window(self):
        """The window manager's close button (run.sh restarts a window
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


class DesktopTest(unittest.TestCase):
    service = None
    line_server = None

    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.TemporaryDirectory(prefix="kestro-desktop-")
        state = Path(cls.state.name)
        cls.service = subprocess.Popen(
            [sys.executable, str(SOURCE / "refservice/kestro_refservice.py"), "--host",
             "127.0.0.1", "--port", str(SERVICE_PORT), "--state-dir", str(state / "service"),
             "--line-server", f"127.0.0.1:{LINE_SERVER_PORT}", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        first = cls.service.stdout.readline()
        if "listening" not in first:
            raise RuntimeError(f"the reference service did not start: {first}")
        config = subprocess.run(
            ["curl", "-sf", f"http://127.0.0.1:{SERVICE_PORT}/dev/line-server-config"],
            capture_output=True, check=True).stdout
        (state / "line.json").write_bytes(config)
        cls.line_server = subprocess.Popen(["v2ray", "-config", str(state / "line.json")],
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        wait_until(lambda: port_taken(LINE_SERVER_PORT), 10, "the line server")

    @classmethod
    def tearDownClass(cls):
        for process in (cls.line_server, cls.service):
            if process:
                process.terminate()
                process.wait()
        cls.service.stdout.close()
        cls.state.cleanup()

    def setUp(self):
        self.home_dir = tempfile.TemporaryDirectory(prefix="kestro-home-")
        self.home = Path(self.home_dir.name)
        self.clients = []
        set_system_proxy("none")
        # A first run: no settings of an earlier test (its sign-in, language).
        shutil.rmtree(Path.home() / ".config/Kestro", ignore_errors=True)

    def tearDown(self):
        for client in self.clients:
            client.stop()
        for pid in core_pids():
            os.kill(pid, signal.SIGKILL)
        log = self.home / "client.log"
        if os.environ.get("KESTRO_SHOW_CLIENT_LOG") and log.exists():
            print(f"--- client log ---\n{log.read_text(errors='replace')[-4000:]}")
        self.home_dir.cleanup()

    def start(self, environment=None):
        client = Client(self.home, environment)
        self.clients.append(client)
        client.find("push button", EN["Disconnected"], timeout=20)
        return client

    def connected_client(self):
        client = self.start()
        client.sign_in()
        client.connect()
        self.assertEqual(system_proxy(), ("manual", "127.0.0.1", "10809"))
        return client

    def assert_network_clean(self):
        wait_until(core_gone, 5, "the core to end")
        self.assertEqual(system_proxy()[0], "none")

    # -- how the process ends -------------------------------------------------

    def test_window_close_without_tray_ends_core_and_proxy(self):
        client = self.connected_client()
        client.close_window()
        self.assertEqual(client.wait_exit(), 0)
        self.assert_network_clean()

    def test_sigterm_ends_core_and_proxy(self):
        client = self.connected_client()
        client.process.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(), 0)
        self.assert_network_clean()

    def test_core_left_by_a_killed_run_is_ended_at_the_next_start(self):
        client = self.start()
        client.sign_in()
        for run in range(KILL_RUNS):
            with self.subTest(run=run):
                client.connect()
                self.assertEqual(system_proxy()[0], "manual")
                client.process.send_signal(signal.SIGKILL)
                client.wait_exit()
                self.assertTrue(core_pids(), "SIGKILL leaves the core behind")
                client.stop()
                client = self.start()
                wait_until(core_gone, 10, "the left-over core to end")
                wait_until(lambda: system_proxy()[0] == "none", 10, "the proxy to be off")
        client.close_window()
        client.wait_exit()

    def test_users_own_proxy_survives_a_start_and_a_quit(self):
        client = self.start()
        client.sign_in()
        client.close_window()
        client.wait_exit()
        set_system_proxy("manual", "10.20.30.40", 3128)
        client = self.start()  # signed in: the start-up routine runs its proxy reset
        client.find("push button", description=SELECT_LINE)
        time.sleep(3)  # the start-up routine has long finished by now
        self.assertEqual(system_proxy(), ("manual", "10.20.30.40", "3128"))
        client.close_window()
        client.wait_exit()
        self.assertEqual(system_proxy(), ("manual", "10.20.30.40", "3128"))

    def test_second_start_raises_the_first_window(self):
        first = self.start()
        window = wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestro VPN$"],
            capture_output=True, text=True).stdout.split(), 10, "the window")[0]
        subprocess.run(["xdotool", "windowminimize", window], check=True)
        wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestro VPN$"],
            capture_output=True, text=True).stdout.strip(), 5, "the window to minimize")

        second = Client(self.home)
        self.clients.append(second)
        self.assertEqual(second.wait_exit(), 0)
        wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestro VPN$"],
            capture_output=True, text=True).stdout.strip(), 5, "the first window back")
        self.assertIsNone(first.process.poll())

    # -- account and devices ------------------------------------------------------

    def open_page(self, client, title):
        # The sidebar's entries are named but have no action: click them.
        x_click(client.find("filler", title))
        return client.find("label", title)

    def test_account_and_devices_against_the_service(self):
        client = self.start()
        client.sign_in()

        self.open_page(client, EN["Devices"])
        client.find("label", "Demo's Chromebook")
        remove = client.find("push button", EN["Delete"], description="Demo's Chromebook")
        remove.queryAction().doAction(0)
        client.find("alert", contains=EN["delete_successfully"], timeout=10)
        wait_until(lambda: client.absent("label", "Demo's Chromebook"), 10,
                   "the removed device's row to leave")

        self.open_page(client, EN["Account"])
        client.find("label", DEMO_EMAIL)
        client.find("label", contains=EN["expired_at"])
        # Qt leaves pop-up menus out of the application's accessible children
        # (a screen reader follows them by focus events), so the menu is
        # worked by keyboard once open, as such a user would: the second entry.
        x_click(client.find("push button", EN["More_options"]))
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
        client.find("label", EN["please_login"], timeout=10)
        client.find("push button", EN["Sign_in"])
        self.assertTrue(client.absent("push button", EN["More_options"]))

    def test_sign_up_reset_and_change_password_against_the_service(self):
        email = "flow@kestro.test"
        interval = service("GET", "/dev/config")["code_interval"]
        service("POST", "/dev/config", {"code_interval": 1})
        self.addCleanup(service, "POST", "/dev/config", {"code_interval": interval})
        client = self.start()

        # Sign up with the code from the mailbox.
        client.open_line_picker()
        client.press(EN["Sign_up"])
        for label in ("Email_auth_code", "Repeat_password", "Invite_code_optional"):
            client.find("label", EN[label])
        client.type_into(client.find_last("text", EN["Email"]), email)
        client.press(EN["Send"])
        client.find("alert", contains=EN["sent_successfully"], timeout=10)
        # The button reads the seconds left, and so does a screen reader.
        wait_until(lambda: any(node.getRoleName() == "push button" and node.name.isdigit()
                               for node in descendants(client.app())), 5, "the countdown")
        code = wait_until(lambda: mailed_codes(email)["code"], 5, "the mailed code")
        client.find_last("text", EN["Email_auth_code"]).queryEditableText() \
            .setTextContents(code)
        client.type_into(client.find_last("password text", EN["Password"]), "first-pass")
        client.find("password text", EN["Repeat_password"]).queryEditableText() \
            .setTextContents("first-pass")
        client.find_last("push button", EN["Sign_up"]).queryAction().doAction(0)
        # Signed in: both the sign-up and the sign-in screen have closed.
        wait_until(lambda: client.absent("text", EN["Email"]), 15, "the screens to close")
        self.open_page(client, EN["Account"])
        client.find("label", email)
        self.sign_out(client)

        # Reset the password with a second code, from the signed-out account page.
        client.press(EN["Sign_in"])
        client.press(EN["forget_password"] + "?")
        client.find("push button", EN["confirm_reset"])  # the screen is there
        client.find_last("text", EN["Email"]).queryEditableText().setTextContents(email)
        client.press(EN["Send"])
        wait_until(lambda: mailed_codes(email)["count"] == 2, 10, "the second code")
        client.find_last("text", EN["Email_auth_code"]).queryEditableText() \
            .setTextContents(mailed_codes(email)["code"])
        for label in ("new_password", "repeat_new_password"):
            client.find("password text", EN[label]).queryEditableText() \
                .setTextContents("second-pass")
        client.press(EN["confirm_reset"])
        client.find("alert", contains=EN["reset_password_successfully"], timeout=10)
        wait_until(lambda: client.absent("text", EN["Email_auth_code"]), 10,
                   "the reset screen to close")
        # Back on the sign-in screen, with the new password.
        client.type_into(client.find("text", EN["Email"]), email)
        client.type_into(client.find("password text", EN["Password"]), "second-pass")
        # Screens opened over the window come before the pages in the tree.
        client.press(EN["Sign_in"])
        wait_until(lambda: client.absent("text", EN["Email"]), 15, "the sign-in to succeed")

        # Change it from the account page's menu.
        self.open_page(client, EN["Account"])
        x_click(client.find("push button", EN["More_options"]))
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
        client.find("password text", EN["Change_password"]).queryEditableText() \
            .setTextContents("third-pass")
        client.find("password text", EN["Repeat_password"]).queryEditableText() \
            .setTextContents("third-pass")
        client.press(EN["Modify"])
        client.find("alert", contains=EN["change_password_successfully"], timeout=10)
        wait_until(lambda: client.absent("password text", EN["Repeat_password"]), 10,
                   "the change screen to close")
        self.sign_out(client)
        x_click(client.find("filler", EN["Home"]))
        client.sign_in(email, "third-pass")
        self.open_page(client, EN["Account"])
        client.find("label", email)

    def test_renewal_pays_on_the_local_payment_page(self):
        # The browser is a stand-in that notes the address it was given.
        opened = self.home / "opened.txt"
        bin_dir = self.home / "bin"
        bin_dir.mkdir()
        for name in ("xdg-open", "x-www-browser"):
            (bin_dir / name).write_text(f"#!/bin/sh\necho \"$1\" >> '{opened}'\n")
            (bin_dir / name).chmod(0o755)
        client = self.start({"PATH": f"{bin_dir}:{os.environ['PATH']}", "BROWSER": "xdg-open"})
        client.sign_in()
        self.open_page(client, EN["Account"])
        # Settled: the cached account first, then the service's.
        client.press(EN["refresh"])
        time.sleep(1)
        before = client.find("label", contains=EN["expired_at"]).name

        self.open_page(client, EN["Renewal"])
        tiles = wait_until(lambda: [node for node in descendants(client.app())
                                    if node.getRoleName() in ("check box", "toggle button",
                                                              "push button")
                                    and node.name.startswith("$")], 10, "the plan tiles")
        x_click(tiles[1])
        client.press(EN["Renewal"])
        method = client.find("push button", EN["Alipay"], timeout=10)
        method.queryAction().doAction(0)
        address = wait_until(lambda: opened.exists() and opened.read_text().strip(), 10,
                             "the payment page to be handed to the browser")
        self.assertIn("/pay/", address)
        self.assertTrue(client.absent("push button", EN["Alipay"]))

        # Pay as the browser would, then refresh the account page.
        urllib.request.urlopen(urllib.request.Request(address, method="POST", data=b""),
                               timeout=5).read()
        self.open_page(client, EN["Account"])
        client.press(EN["refresh"])
        after = wait_until(
            lambda: (lambda name: name if name != before else None)(
                client.find("label", contains=EN["expired_at"]).name),
            10, "the new expiry on the account page")
        # "Expired at YYYY-MM-DD hh:mm": later reads greater.
        self.assertGreater(after, before)

    def sign_out(self, client):
        # The menu's second entry, worked by keyboard (see above).
        x_click(client.find("push button", EN["More_options"]))
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
        client.find("label", EN["please_login"], timeout=10)

    # -- language ---------------------------------------------------------------

    def test_first_run_language_comes_from_the_environment(self):
        chinese = catalogue("zh_CN")
        client = Client(self.home, {"LANGUAGE": "en_CN", "LANG": "en_CN.UTF-8"})
        self.clients.append(client)
        client.find("push button", chinese["Disconnected"], timeout=20)

    # -- screen readers ---------------------------------------------------------

    def test_screen_reader_reads_the_message_and_fills_the_form(self):
        client = self.start()
        client.open_line_picker()
        email = client.find("text", EN["Email"])
        password = client.find("password text", EN["Password"])
        email.queryEditableText().setTextContents("not-an-address")
        password.queryEditableText().setTextContents(DEMO_PASSWORD)
        client.press(EN["Sign_in"])
        client.find("alert", contains=EN["E10003"], timeout=10)

        email.queryEditableText().setTextContents(DEMO_EMAIL)
        client.press(EN["Sign_in"])
        wait_until(lambda: client.absent("text", EN["Email"]), 15,
                   "text set through the accessibility interface to sign in")


if __name__ == "__main__":
    unittest.main(verbosity=2)
