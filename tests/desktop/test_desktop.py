#!/usr/bin/python3
"""The real client on a real X display, driven from outside: the window
manager closes it, signals end it, a screen reader reads and fills it.

Started by run.sh, which provides the display, the window manager, the
accessibility bus and a private session (keyring, dconf)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

import pyatspi

from harness import (DEMO_EMAIL, DEMO_PASSWORD, EN, SELECT_LINE, TOKEN_REFRESH_WAIT, Backend,
                     BusStandIn, Client, catalogue, client_pids, command_line, core_gone,
                     core_pids, descendants, mailed_codes, port_taken, requests_to, service,
                     set_system_proxy, system_proxy, wait_until, x_click)
from harness import KDE, kde_proxy, set_kde_proxy

KILL_RUNS = int(os.environ.get("KESTRO_KILL_RUNS", "20"))

sys.path.insert(0, str(Path(os.environ["KESTRO_SOURCE_DIR"]) / "refservice"))
from kestro_ref.misbehave import HOSTILE_NAME, HOSTILE_TITLE  # noqa: E402


class DesktopTest(unittest.TestCase):
    backend = None

    @classmethod
    def setUpClass(cls):
        cls.backend = Backend()

    @classmethod
    def tearDownClass(cls):
        cls.backend.stop()

    def setUp(self):
        self.home_dir = tempfile.TemporaryDirectory(prefix="kestro-home-")
        self.home = Path(self.home_dir.name)
        self.clients = []
        set_system_proxy("none")
        # A first run: no settings of an earlier test (its sign-in, language).
        shutil.rmtree(Path.home() / ".config/Kestro", ignore_errors=True)
        # The service as seeded: an earlier case may have removed a device or
        # changed a password that this one expects.
        service("POST", "/dev/reset")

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

    def test_quit_by_signal_during_the_token_refresh_keeps_the_new_token(self):
        """The service retires the stored token the moment the start-up
        refresh reaches it and answers a little later; a quit from outside in
        that gap must still leave the new token stored, or the next start is
        signed out."""
        client = self.start()
        client.sign_in()
        client.close_window()
        client.wait_exit()
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                service("POST", "/dev/misbehave",
                        {"mode": "retire_token", "delay": 1.5, "count": 1})
                client = self.start()
                # The fault is spent once the refresh has reached the service,
                # which has then forgotten the stored token.
                wait_until(lambda: service("GET", "/dev/misbehave")["mode"] == "none", 15,
                           "the refresh to reach the service")
                client.process.send_signal(number)
                self.assertEqual(client.wait_exit(), 0)
                refreshes = len(requests_to("islogin"))
                client = self.start()
                client.open_page(EN["Account"])
                client.find("label", DEMO_EMAIL)
                # A call asked once this start's refresh is on its way waits
                # for its answer: answered with a token the service takes,
                # the client holds a token that still works.
                wait_until(lambda: len(requests_to("islogin")) > refreshes, 10,
                           "this start's token refresh")
                asked = len(requests_to("info"))
                client.press(EN["refresh"])
                wait_until(lambda: [record for record in requests_to("info")[asked:]
                                    if record["token"] == "valid"], 10,
                           "an account call with a token the service takes")
                self.assertTrue(client.absent("label", EN["please_login"]))
                client.process.send_signal(signal.SIGTERM)
                client.wait_exit()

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
        refreshes = len(requests_to("islogin"))
        client = self.start()  # signed in: the start-up routine runs its proxy reset
        client.find("push button", description=SELECT_LINE)
        # The routine starts the token refresh once the proxy reset is over.
        wait_until(lambda: len(requests_to("islogin")) > refreshes, 10,
                   "the start-up routine's token refresh")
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

    # -- the command line -------------------------------------------------------

    def test_command_line_connects_reports_disconnects_and_quits(self):
        """kestro's options reach the running client over its socket and do
        what the window does: connect a line by name, tell the state as JSON,
        disconnect, quit as the tray's Exit; --connect starts a client when
        none runs."""
        def kestro(*arguments):
            return command_line(self.home, *arguments)

        def status():
            answer = kestro("--status", "--json")
            return answer.returncode, json.loads(answer.stdout)

        # Nobody runs: answered without a client, --json still with an object.
        self.assertEqual(kestro("--status").returncode, 4)
        self.assertEqual(status(), (4, {"running": False}))
        self.assertEqual(kestro("--frobnicate").returncode, 64)
        self.assertIn("Exit status", kestro("--help").stdout)

        client = self.start()
        self.assertEqual(status(), (2, {"running": True, "state": "disconnected", "line": None,
                                        "lineId": None, "signedIn": False}))
        self.assertEqual(kestro("--connect").returncode, 2)
        client.sign_in()
        self.assertEqual(kestro("--connect").returncode, 3, "no line chosen yet")
        self.assertEqual(kestro("--connect", "Atlantis").returncode, 3)

        answer = kestro("--connect", "japan · tokyo")
        self.assertEqual(answer.returncode, 0, answer.stderr)
        self.assertEqual(answer.stdout, "Connected to Japan · Tokyo.\n")
        self.assertEqual(system_proxy(), ("manual", "127.0.0.1", "10809"))
        client.find("push button", EN["Connected"])
        self.assertEqual(client.chosen_line(), "Japan · Tokyo")
        self.assertEqual(status(), (0, {"running": True, "state": "connected",
                                        "line": "Japan · Tokyo", "lineId": "jp-tyo-1",
                                        "signedIn": True}))

        self.assertEqual(kestro("--disconnect").returncode, 0)
        self.assertEqual(system_proxy()[0], "none")
        client.find("push button", EN["Disconnected"])
        self.assertEqual(status()[0], 1)

        # The line chosen last, by id this time; then the tray's Exit.
        self.assertEqual(kestro("--connect", "sg-sin-1").returncode, 0)
        self.assertEqual(client.chosen_line(), "Singapore")
        self.assertEqual(kestro("--quit").returncode, 0)
        self.assertEqual(client.wait_exit(), 0)
        self.assert_network_clean()

        # None runs: --connect starts one, signed in from the last run, and
        # connects the line chosen last.
        answer = kestro("--connect")
        started = [pid for pid in client_pids() if pid != client.pid]
        try:
            self.assertEqual(answer.returncode, 0, answer.stderr)
            self.assertEqual(len(started), 1)
            self.assertEqual(status(), (0, {"running": True, "state": "connected",
                                            "line": "Singapore", "lineId": "sg-sin-1",
                                            "signedIn": True}))
            self.assertEqual(kestro("--quit").returncode, 0)
            wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in started), 10,
                       "the started client to end")
            self.assert_network_clean()
            self.assertEqual(kestro("--status").returncode, 4)
        finally:
            for pid in started:
                if os.path.exists(f"/proc/{pid}"):
                    os.kill(pid, signal.SIGKILL)

    def test_connect_at_start_connects_the_remembered_line(self):
        """With "Connect at start" on, a start signed in with a remembered
        line connects by itself; off (the default), it does not."""
        client = self.start()
        client.sign_in()
        self.assertEqual(command_line(self.home, "--connect", "Singapore").returncode, 0)
        self.assertEqual(command_line(self.home, "--quit").returncode, 0)
        client.wait_exit()
        self.assert_network_clean()

        refreshes = len(requests_to("islogin"))
        connects = len(requests_to("line/connect"))
        client = self.start()
        # Connecting at start is the routine's step after the token refresh
        # starts, and waits for its answer at most TOKEN_REFRESH_WAIT.
        wait_until(lambda: len(requests_to("islogin")) > refreshes, 10,
                   "the start-up routine's token refresh")
        time.sleep(TOKEN_REFRESH_WAIT + 1)
        self.assertEqual(requests_to("line/connect")[connects:], [])
        self.assertEqual(command_line(self.home, "--status").returncode, 1)
        self.assertTrue(core_gone())
        self.assertEqual(command_line(self.home, "--quit").returncode, 0)
        client.wait_exit()

        preferences = Path.home() / ".config/Kestro/kestro/preferences.json"
        stored = json.loads(preferences.read_text(encoding="utf-8"))
        stored["pref_setting_connect_at_start"] = 1
        preferences.write_text(json.dumps(stored), encoding="utf-8")
        # Not self.start(): the button may never show "Disconnected".
        client = Client(self.home)
        self.clients.append(client)
        client.find("push button", EN["Connected"], timeout=20)
        self.assertEqual(client.chosen_line(), "Singapore")
        self.assertEqual(system_proxy(), ("manual", "127.0.0.1", "10809"))
        self.assertEqual(command_line(self.home, "--quit").returncode, 0)
        client.wait_exit()
        self.assert_network_clean()

    # -- a core that ends on its own ---------------------------------------------

    def test_killed_core_is_restarted_once_then_reported_where_the_user_looks(self):
        """A core killed once is started again and the client stays
        connected, unannounced; killed again at once, the connection is
        dropped. With the window in front the window says so and the desktop
        stays quiet; hidden to the tray, a notification says so and the tray
        icon shows the problem."""
        # Before the client: Qt picks the StatusNotifierItem tray only where
        # a watcher runs, and closing hides to the tray only where one is.
        tray = BusStandIn(BusStandIn.TRAY_WATCHER)
        self.addCleanup(tray.stop)
        notices = BusStandIn(BusStandIn.NOTIFICATIONS)
        self.addCleanup(notices.stop)

        def status():
            return json.loads(command_line(self.home, "--status", "--json").stdout)

        def kill_core():
            """Kills the running core; answers its pid."""
            pids = wait_until(core_pids, 10, "a core")
            self.assertEqual(len(pids), 1, pids)
            os.kill(pids[0], signal.SIGKILL)
            return pids[0]

        def core_back(killed):
            # A new core, serving, and the client connected through it again.
            wait_until(lambda: [pid for pid in core_pids() if pid != killed]
                       and status()["state"] == "connected", 10,
                       f"a core in place of {killed}")
            wait_until(lambda: port_taken(10809), 5, "the new core's HTTP port")
            self.assertEqual(system_proxy(), ("manual", "127.0.0.1", "10809"))

        def tray_says(state):
            """The tray item's newest report, once its tooltip tells `state`
            and the line."""
            tip = EN["tray_tooltip_with_line"].replace("%1", EN["app_name"]) \
                .replace("%2", state).replace("%3", line)

            def newest():
                last = tray.latest()
                return last if last and last["title"] == tip else None
            return wait_until(newest, 10, f"the tray to say {tip!r}")

        client = self.start()
        disconnected = tray.wait_for(lambda item: EN["Disconnected"] in item["title"], 10,
                                     "the tray item")["picture"]
        client.sign_in()
        client.connect()
        line = client.chosen_line()

        with self.subTest(window="in front"):
            core_back(kill_core())
            client.find("push button", EN["Connected"])
            kill_core()
            client.find("alert", contains=EN["connection_dropped_message"], timeout=10)
            client.find("push button", EN["Disconnected"], timeout=10)
            self.assert_network_clean()
            # Checked in the hidden case below: a notice sent now would reach
            # the stand-in before the one told there, from the same client.

        client.press(EN["Disconnected"])
        client.find("push button", EN["Connected"], timeout=20)
        connected = tray_says(EN["Connected"])["picture"]
        client.close_window()
        wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestro VPN$"],
            capture_output=True, text=True).stdout.strip(), 5, "the window to hide")
        self.assertIsNone(client.process.poll(), "closed to the tray, not ended")

        with self.subTest(window="hidden"):
            core_back(kill_core())
            tray_says(EN["Connected"])
            kill_core()
            # The first notice of the whole case: neither the case in front
            # nor the restart told the desktop anything.
            notice = wait_until(notices.records, 10, "a notification")[0]
            self.assertEqual(notice["summary"], EN["notice_dropped_from"].replace("%1", line))
            self.assertEqual(notice["body"], EN["connection_dropped_message"])
            problem = tray_says(EN["connection_dropped"])
            self.assertNotIn(problem["picture"], (connected, disconnected))
            self.assert_network_clean()
            self.assertEqual(status()["state"], "disconnected")
            # Told once: a connect from the command line is told next, and a
            # second notice of the drop would have reached the stand-in
            # before it.
            self.assertEqual(command_line(self.home, "--connect").returncode, 0)
            told = wait_until(lambda: notices.records()[1:], 10, "the connect's notification")
            self.assertEqual([record["summary"] for record in notices.records()],
                             [notice["summary"], EN["notice_connected_to"].replace("%1", line)],
                             told)
            self.assertEqual(command_line(self.home, "--disconnect").returncode, 0)
            self.assert_network_clean()

    # -- account and devices ------------------------------------------------------

    def test_account_and_devices_against_the_service(self):
        client = self.start()
        client.sign_in()

        client.open_page(EN["Devices"])
        client.find("label", "Demo's Chromebook")
        remove = client.find("push button", EN["Delete"], description="Demo's Chromebook")
        remove.queryAction().doAction(0)
        client.find("alert", contains=EN["delete_successfully"], timeout=10)
        wait_until(lambda: client.absent("label", "Demo's Chromebook"), 10,
                   "the removed device's row to leave")

        client.open_page(EN["Account"])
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
        client.open_page(EN["Account"])
        client.find("label", email)
        client.sign_out()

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
        client.open_page(EN["Account"])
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
        client.sign_out()
        x_click(client.find("page tab", EN["Home"]))
        client.sign_in(email, "third-pass")
        client.open_page(EN["Account"])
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
        client.open_page(EN["Account"])
        # Settled: the cached account first, then the service's.
        client.press(EN["refresh"])
        time.sleep(1)
        before = client.find("label", contains=EN["expired_at"]).name

        client.open_page(EN["Renewal"])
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
        client.open_page(EN["Account"])
        client.press(EN["refresh"])
        after = wait_until(
            lambda: (lambda name: name if name != before else None)(
                client.find("label", contains=EN["expired_at"]).name),
            10, "the new expiry on the account page")
        # "Expired at YYYY-MM-DD hh:mm": later reads greater.
        self.assertGreater(after, before)

    # -- language ---------------------------------------------------------------

    def test_first_run_language_comes_from_the_environment(self):
        chinese = catalogue("zh_CN")
        client = Client(self.home, {"LANGUAGE": "en_CN", "LANG": "en_CN.UTF-8"})
        self.clients.append(client)
        client.find("push button", chinese["Disconnected"], timeout=20)

    # -- KDE Plasma's proxy ------------------------------------------------------
    # A session that says it is KDE: kioslaverc points at the core while
    # connected, GNOME's settings too (GNOME programs run on KDE), and
    # nothing the user set there is touched at start or quit.

    KDE_CORE = ("1", "http://127.0.0.1 10809")

    def test_kde_connect_and_quit(self):
        set_kde_proxy("0")
        client = self.start(KDE)
        client.sign_in()
        client.connect()
        self.assertEqual(kde_proxy(), self.KDE_CORE)
        self.assertEqual(system_proxy(), ("manual", "127.0.0.1", "10809"))
        client.process.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(), 0)
        self.assert_network_clean()
        self.assertEqual(kde_proxy()[0], "0")

    def test_kde_proxy_of_a_killed_run_is_reset_at_the_next_start(self):
        set_kde_proxy("0")
        client = self.start(KDE)
        client.sign_in()
        client.connect()
        self.assertEqual(kde_proxy(), self.KDE_CORE)
        client.process.send_signal(signal.SIGKILL)
        client.wait_exit()
        self.assertEqual(kde_proxy(), self.KDE_CORE)
        client.stop()
        client = self.start(KDE)
        wait_until(lambda: kde_proxy()[0] == "0", 10, "KDE's proxy to be off")
        wait_until(lambda: system_proxy()[0] == "none", 10, "GNOME's proxy to be off")
        client.close_window()
        client.wait_exit()

    def test_kde_users_own_proxy_survives_a_start_and_a_quit(self):
        client = self.start(KDE)
        client.sign_in()
        client.close_window()
        client.wait_exit()
        users = ("1", "http://10.20.30.40 3128")
        set_kde_proxy(*users)
        refreshes = len(requests_to("islogin"))
        client = self.start(KDE)  # signed in: the start-up routine runs its proxy reset
        client.find("push button", description=SELECT_LINE)
        # The routine starts the token refresh once the proxy reset is over.
        wait_until(lambda: len(requests_to("islogin")) > refreshes, 10,
                   "the start-up routine's token refresh")
        self.assertEqual(kde_proxy(), users)
        client.close_window()
        client.wait_exit()
        self.assertEqual(kde_proxy(), users)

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


    # -- hostile content from the service -----------------------------------------
    # A notice that names /dev/zero, files, data: and web pictures and style
    # sheets, and a device that names itself in markup once froze the window
    # and grew it by gigabytes. The window keeps answering and stays small,
    # and the names read as the text they are.

    def assert_answering(self, client, what, baseline):
        for _ in range(5):
            started = time.monotonic()
            app = client.app()
            self.assertIsNotNone(app, what)
            app.getChildAtIndex(0).name  # a round trip into the client's main thread
            self.assertLess(time.monotonic() - started, 1.0, f"the window froze {what}")
            time.sleep(0.2)
        # Growth over the idle window, not a total: a sanitizer build starts
        # larger and keeps freed memory in quarantine (256 MB by default),
        # while the fault this guards against grew by gigabytes.
        allowed = 150 + (256 if sanitized(client.pid) else 0)
        grown = rss_megabytes(client.pid) - baseline
        self.assertLess(grown, allowed, f"grew by {grown:.0f} MB {what}")

    def test_hostile_texts_keep_the_window_answering(self):
        service("POST", "/dev/misbehave", {"mode": "hostile", "content": "all"})
        self.addCleanup(service, "POST", "/dev/misbehave", {"mode": "none"})
        client = self.start()
        baseline = rss_megabytes(client.pid)
        client.sign_in()
        self.assert_answering(client, "after signing in", baseline)

        client.open_line_picker()
        line_list = client.find("list", timeout=15)
        first = wait_until(lambda: line_list.getChildAtIndex(0), 15, "a line in the picker")
        self.assertEqual(first.name, HOSTILE_NAME)
        subprocess.run(["xdotool", "key", "Escape"], check=True)

        client.open_page(EN["Account"])
        # A title folds its notice out: Qt shows a checkable button as a check box.
        title = client.find("check box", HOSTILE_TITLE, timeout=15)
        title.queryAction().doAction(0)
        # The body, named by its title, shows.
        wait_until(lambda: any(node.name == HOSTILE_TITLE and node.getRoleName() != "check box"
                               for node in descendants(client.app())), 5, "the notice's body")
        self.assert_answering(client, "with the notice open", baseline)

        client.open_page(EN["Devices"])
        client.find("label", HOSTILE_NAME, timeout=15)
        client.find("push button", EN["Delete"], description=HOSTILE_NAME)
        self.assert_answering(client, "on the devices page", baseline)

        client.open_page(EN["Renewal"])
        self.assert_answering(client, "on the renewal page", baseline)


    # -- screen readers: covered screens, focus, the sidebar and the menu ------
    # A screen pushed over a page left the page's buttons showing in the tree;
    # the sidebar entries had no action and the account menu did not open
    # through its own.

    def press_entry(self, client, title):
        """A sidebar entry, pressed through its accessible action."""
        entry = client.find("page tab", title)
        action = entry.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Press", names, f"the actions of the {title!r} entry")
        action.doAction(names.index("Press"))
        wait_until(lambda: entry.getState().contains(pyatspi.STATE_SELECTED), 5,
                   f"the {title!r} entry to be chosen")

    def test_pushed_screen_hides_what_it_covers_and_gives_focus_back(self):
        client = self.start()
        self.press_entry(client, EN["Account"])
        sign_in = client.find("push button", EN["Sign_in"])
        sign_in.queryComponent().grabFocus()
        wait_until(lambda: sign_in.getState().contains(pyatspi.STATE_FOCUSED), 5,
                   "the focus on the account's sign-in button")
        sign_in.queryAction().doAction(0)
        client.find("text", EN["Email"])
        # Only the screen on top is in reach: its own "Sign in", no "Support"
        # and no sidebar entry of the page under it.
        self.assertTrue(client.absent("push button", EN["Contact_Customer_Service"]))
        self.assertTrue(client.absent("page tab", EN["Home"]))
        self.assertEqual(1, sum(1 for node in descendants(client.app())
                                if node.getRoleName() == "push button"
                                and node.name == EN["Sign_in"]))
        client.press(EN["Back"])
        wait_until(lambda: client.absent("text", EN["Email"]), 5, "the screen to close")
        client.find("push button", EN["Contact_Customer_Service"])
        sign_in = client.find("push button", EN["Sign_in"])
        wait_until(lambda: sign_in.getState().contains(pyatspi.STATE_FOCUSED), 5,
                   "the focus back on the account's sign-in button")

    def test_sidebar_and_account_menu_through_accessibility_actions(self):
        client = self.start()
        client.sign_in()
        self.press_entry(client, EN["Devices"])
        client.find("label", "Demo's Chromebook")
        for key in ("Renewal", "Setting", "About", "Home", "Account"):
            self.press_entry(client, EN[key])
        client.find("label", DEMO_EMAIL)

        def menu_button():
            for node in descendants(client.app()):
                if node.name == EN["More_options"]:
                    return node
            return None
        button = wait_until(menu_button, 10, "the account's menu button")
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("ShowMenu", names)
        action.doAction(names.index("ShowMenu"))

        def entry(name):
            for node in descendants(button):
                if node.getRoleName() == "menu item" and node.name == name:
                    return node
            return None
        sign_out = wait_until(lambda: entry(EN["Sign_out"]), 5, "the open menu's entries")
        self.assertIsNotNone(entry(EN["Change_password"]))
        sign_out.queryAction().doAction(0)
        client.find("label", EN["please_login"], timeout=10)
        self.assertTrue(client.absent("push button", EN["More_options"]))


def sanitized(pid):
    with open(f"/proc/{pid}/maps", encoding="ascii", errors="replace") as maps:
        return "libasan" in maps.read()


def rss_megabytes(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError(f"no VmRSS for {pid}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
