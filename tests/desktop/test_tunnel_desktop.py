#!/usr/bin/python3
"""The client's "Adapter tun" mode on a real desktop, as root: the real
binary chooses the mode in its settings, connects through the tunnel
program it built (kvt) and ends in every way a user or the system ends it,
and each way leaves the network as it found it.

The machine's own network is never touched: the client, its kvt and the
reference service run in the client namespace of the tunnel lab
(tests/tunnel/netns/netlab.py); the line server and a web server run in its
"internet" namespace, reached only through the client's default route, so
only the tunnel can have carried what the line server saw. The client still
reaches the desktop: the X display, the session bus and the accessibility
bus are all filesystem sockets, which a network namespace does not hide.

Started by session.sh (CTest's desktop_tunnel):
  tests/desktop/session.sh PATH/TO/kestro tests/desktop/test_tunnel_desktop.py --kvt PATH/TO/kvt
where kvt is the one the build made, which the client runs. Exits 77 (skipped) when not root, or
without /dev/net/tun, ip, nft, curl, the development core or kvt."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import pyatspi
from gi.repository import GLib

from harness import (EN, SELECT_LINE, SOURCE, BusStandIn, Client, command_line, wait_until,
                     x_click)

sys.path.insert(0, str(SOURCE / "tests/tunnel/netns"))
import netlab  # noqa: E402
from netlab import KVT_ADAPTER, LINE4, LINE_PORT, WEB4  # noqa: E402

SKIPPED = 77
SERVICE_PORT = 5087
BAND_RULES = [27500, 27501, 27502, 27503, 27504, 27505]
PAGE = f"http://{WEB4}/"
# A desktop without a system proxy: the tunnel is the only way its
# programs reach the line.
NO_PROXY_DESKTOP = {"XDG_CURRENT_DESKTOP": "XFCE"}
HOST_NETWORK_BEFORE = None
PREFERENCES = Path.home() / ".config/Kestro/kestro/preferences.json"
lab = None


def skip_reason(kvt):
    if os.geteuid() != 0:
        return "needs root (network namespaces, a TUN adapter)"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    missing = netlab.missing_tools()
    if missing:
        return "missing " + ", ".join(missing)
    if netlab.find_v2ray_dir() is None:
        return "the development core (v2ray) is neither on PATH nor in .deps"
    if not kvt or not os.access(kvt, os.X_OK):
        return f"kvt is not built ({kvt or 'no --kvt'})"
    return None


def processes_in_client_namespace(name):
    """Ids of the processes called `name` in the client namespace."""
    found = []
    for pid in netlab.run(["ip", "netns", "pids", lab.client_ns], check=False).stdout.split():
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                if comm.read().strip() == name and netlab.pid_alive(int(pid)):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def host_network():
    """What kvt would change in the namespace the test runs in: the adapter,
    the rules, the routes of its table."""
    return {
        "adapter": netlab.run(["ip", "link", "show", KVT_ADAPTER], check=False).returncode == 0,
        "rules": [netlab.run(["ip", family, "rule", "show"]).stdout for family in ("-4", "-6")],
        "table": [netlab.run(["ip", family, "route", "show", "table", str(netlab.KVT_TABLE)],
                             check=False).stdout for family in ("-4", "-6")],
    }


def show_client_log(home, always=False):
    log = home / "client.log"
    if (always or os.environ.get("KESTRO_SHOW_CLIENT_LOG")) and log.exists():
        print(f"--- client log ---\n{log.read_text(errors='replace')[-6000:]}", file=sys.stderr)


def gone(node):
    try:
        return not node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that vanished is gone too
        return True


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def fetch_page():
    """(exit code, body) of the page fetched from the client namespace by a
    curl that knows of no proxy: only the routes can take it anywhere."""
    env = {key: value for key, value in os.environ.items() if not key.lower().endswith("_proxy")}
    result = netlab.run(lab.client_argv("curl", "-sS", "--max-time", "10", PAGE), check=False,
                        timeout=20, env=env)
    return result.returncode, result.stdout


def announced(trigger, role, name, timeout=10):
    """The node a screen reader is told of as it shows, after trigger().
    Qt leaves pop-up windows (the settings' choice dialog) out of the
    application's tree: assistive technology meets them, and their options,
    through the events they send as they show."""
    seen = []

    def on_event(event):
        try:
            if event.detail1 and event.source.getRoleName() == role \
                    and event.source.name == name:
                seen.append(event.source)
        except Exception:  # a node can vanish while it is being read
            pass
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing")
    try:
        trigger()
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while not seen:
            if time.monotonic() > deadline:
                raise AssertionError(f"gave up after {timeout} s waiting for {role} {name!r} "
                                     "to be announced")
            if not context.iteration(False):
                time.sleep(0.02)
        return seen[0]
    finally:
        pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:showing")


class TunnelDesktopTest(unittest.TestCase):
    """One signed-in user with "Adapter tun" chosen; each case starts the
    client over the same settings."""

    @classmethod
    def setUpClass(cls):
        cls.home_dir = tempfile.TemporaryDirectory(prefix="kestro-tunnel-home-")
        cls.home = Path(cls.home_dir.name)
        service_log = cls.home / "service.log"
        cls.service = lab.spawn(
            lab.client_ns,
            [sys.executable, str(SOURCE / "refservice/kestro_refservice.py"), "--host",
             "127.0.0.1", "--port", str(SERVICE_PORT), "--state-dir", str(cls.home / "service"),
             "--line-server", f"{LINE4}:{LINE_PORT}", "--quiet"],
            stdout=service_log.open("w"), stderr=subprocess.STDOUT)
        # A file, not a pipe: the service must outlive a reader that stops
        # reading, and whatever it says stays there to read after a failure.
        wait_until(lambda: "listening" in service_log.read_text()
                   or cls.service.poll() is not None, 10, "the reference service")
        if cls.service.poll() is not None:
            raise RuntimeError(f"the reference service did not start: {service_log.read_text()}")

        # The user's way there: sign in, then the mode in the settings.
        client = Client(cls.home, NO_PROXY_DESKTOP, launcher=lab.client_argv())
        try:
            client.find("push button", EN["Disconnected"], timeout=20)
            client.sign_in()
            client.open_page(EN["Setting"])
            option = announced(lambda: client.press(EN["Interface_mode"]), "check box",
                               EN["adapter_tunnel"])
            option.queryAction().doAction(0)  # its only press: "Toggle"
            wait_until(lambda: gone(option), 5, "the choice dialog to close")
            # On disk before the quit: the next start reads it from there.
            wait_until(lambda: '"pref_setting_interface_mode"' in PREFERENCES.read_text(), 5,
                       "the mode to be stored")
            client.process.send_signal(signal.SIGTERM)
            if client.wait_exit() != 0:
                raise AssertionError("the client did not end cleanly after the settings")
        except BaseException:
            show_client_log(cls.home, always=True)
            raise
        finally:
            client.stop()

    @classmethod
    def tearDownClass(cls):
        cls.home_dir.cleanup()

    def setUp(self):
        self.clients = []
        self.started = time.monotonic()

    def tearDown(self):
        for client in self.clients:
            client.stop()
        # Whatever a failed case left: the next one starts from a clean network.
        for pid in processes_in_client_namespace("kvt"):
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not processes_in_client_namespace("kvt"), 10, "kvt to end")
        show_client_log(self.home)
        print(f"  ({time.monotonic() - self.started:.1f} s)", file=sys.stderr)

    # -- helpers ---------------------------------------------------------------

    def start(self, state="Disconnected"):
        client = Client(self.home, NO_PROXY_DESKTOP, launcher=lab.client_argv())
        self.clients.append(client)
        client.find("push button", EN[state], timeout=20)
        return client

    def connect(self, client):
        if client.chosen_line() == SELECT_LINE:
            # Choosing a line connects by itself.
            client.open_line_picker()
            line_list = client.find("list", timeout=15)
            x_click(wait_until(lambda: line_list.getChildAtIndex(0), 15, "a line in the picker"))
        else:
            client.press(EN["Disconnected"])
        client.find("push button", EN["Connected"], timeout=20)

    @staticmethod
    def kvts_of(client):
        return [pid for pid in processes_in_client_namespace("kvt")
                if parent_of(pid) == client.pid]

    def kvt_of(self, client):
        pids = self.kvts_of(client)
        self.assertEqual(len(pids), 1, "the client runs one kvt")
        return pids[0]

    def assert_tunnel_carries(self):
        self.assertTrue(lab.has_adapter(), f"no {KVT_ADAPTER} while connected")
        self.assertEqual(lab.band_rules(), {"-4": BAND_RULES, "-6": BAND_RULES})
        lab.reset_watch()
        seen_before = len(lab.line_access_log())
        self.assertEqual(fetch_page(), (0, f"kestro-web {WEB4}\n"))
        self.assertGreater(lab.counters(lab.client_ns)["line"], 0, "nothing went to the line")
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0,
                         "reached the internet beside the line")
        wait_until(lambda: f"tcp:{WEB4}:80" in lab.line_access_log()[seen_before:], 3,
                   "the line server to log the page")

    def assert_left_clean(self, rules_left=False):
        """No adapter, no route in kvt's table, no rule in its band (unless a
        killed kvt left them: they fall through), no kvt or core still
        running, and the page comes straight again."""
        wait_until(lambda: not lab.has_adapter(), 5, f"{KVT_ADAPTER} to go")
        self.assertEqual(lab.table_routes(), [])
        if not rules_left:
            self.assertEqual(lab.band_rules(), {"-4": [], "-6": []})
        wait_until(lambda: not processes_in_client_namespace("kvt"), 5, "kvt to end")
        wait_until(lambda: not processes_in_client_namespace("v2ray"), 5, "the core to end")
        lab.reset_watch()
        self.assertEqual(fetch_page(), (0, f"kestro-web {WEB4}\n"))
        self.assertGreater(lab.counters(lab.inet_ns)["other"], 0, "the page did not come straight")

    # -- the cases -------------------------------------------------------------

    def test_disconnect_then_connect_again(self):
        client = self.start()
        self.connect(client)
        self.assert_tunnel_carries()
        client.press(EN["Connected"])
        client.find("push button", EN["Disconnected"], timeout=10)
        self.assert_left_clean()
        self.connect(client)
        self.assert_tunnel_carries()
        client.press(EN["Connected"])
        client.find("push button", EN["Disconnected"], timeout=10)
        self.assert_left_clean()

    def test_sigterm_then_start_again(self):
        client = self.start()
        self.connect(client)
        self.assert_tunnel_carries()
        client.process.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(), 0)
        self.assert_left_clean()
        client = self.start()
        self.connect(client)
        self.assert_tunnel_carries()
        client.process.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(), 0)
        self.assert_left_clean()

    def test_sigkill_of_the_client_is_noticed_by_kvt(self):
        client = self.start()
        self.connect(client)
        self.assert_tunnel_carries()
        kvt = self.kvt_of(client)
        client.process.send_signal(signal.SIGKILL)
        client.wait_exit()
        killed = time.monotonic()
        # Its lifeline (the pipe the client read) is gone: kvt cleans up.
        wait_until(lambda: not netlab.pid_alive(kvt), 5, "kvt to notice its reader gone")
        print(f"  kvt ended {time.monotonic() - killed:.2f} s after the client",
              file=sys.stderr)
        self.assert_left_clean()

    def test_sigkill_of_kvt_is_retried_once_then_blocks_until_disconnect(self):
        """kvt killed while connected is started once more; killed again at
        once, its guard stays and the network with it fails closed: with the
        window hidden, the tray and a notification say traffic is blocked
        and that Disconnect restores direct access, a program that knows of
        no proxy reaches nothing, and the command line's --disconnect runs
        `kvt release`, after which the page comes straight again."""
        # Before the client: Qt picks the StatusNotifierItem tray only where
        # a watcher runs, and closing hides to the tray only where one is.
        tray = BusStandIn(BusStandIn.TRAY_WATCHER)
        self.addCleanup(tray.stop)
        notices = BusStandIn(BusStandIn.NOTIFICATIONS)
        self.addCleanup(notices.stop)
        # Whatever this case ends with, the next one starts unblocked.
        self.addCleanup(lambda: os.path.exists(lab.marker) and lab.release())
        client = self.start()
        disconnected = tray.wait_for(lambda item: EN["Disconnected"] in item["title"], 10,
                                     "the tray item")["picture"]
        self.connect(client)
        self.assert_tunnel_carries()
        line = client.chosen_line()
        connected_tip = EN["tray_tooltip_with_line"].replace("%1", EN["app_name"]) \
            .replace("%2", EN["Connected"]).replace("%3", line)
        connected = self.tray_says(tray, connected_tip)["picture"]
        client.close_window()
        wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestro VPN$"],
            capture_output=True, text=True).stdout.strip(), 5, "the window to hide")
        self.assertIsNone(client.process.poll(), "closed to the tray, not ended")

        first = self.kvt_of(client)
        os.kill(first, signal.SIGKILL)
        # One restart after a short wait: the new kvt takes the guard over
        # and carries again, with no drop reported.
        wait_until(lambda: self.kvt_running_again(client, first), 10, "a new kvt")
        wait_until(lambda: self.client_state() == "connected", 10, "connected again")
        self.assert_tunnel_carries()
        # Killed again at once: no second retry, and its guard stays.
        os.kill(self.kvt_of(client), signal.SIGKILL)
        killed = time.monotonic()
        blocked_tip = EN["tray_tooltip_blocked"].replace("%1", EN["app_name"])
        blocked = self.tray_says(tray, blocked_tip)
        print(f"  the client said traffic is blocked {time.monotonic() - killed:.2f} s after "
              "kvt's second end", file=sys.stderr)
        self.assertNotIn(blocked["picture"], (connected, disconnected))
        notice = wait_until(
            lambda: [n for n in notices.records() if n["summary"] == EN["traffic_blocked"]], 10,
            "the notification that traffic is blocked")[0]
        self.assertEqual(notice["body"], EN["traffic_blocked_message"])
        self.assertEqual(self.client_state(), "blocked")
        wait_until(lambda: not processes_in_client_namespace("kvt"), 5, "kvt to be gone")
        self.assertTrue(os.path.exists(lab.marker), "no guard marker while blocked")
        # Fails closed: nothing goes out directly, nor to the line.
        lab.reset_watch()
        code, body = fetch_page()
        self.assertNotEqual(code, 0, f"the page came while blocked: {body!r}")
        self.assertEqual(lab.counters(lab.inet_ns)["other"], 0, "went out beside the guard")

        # Disconnect lifts it: kvt release runs (directly: the client is root).
        answer = command_line(self.home, "--disconnect")
        self.assertEqual(answer.returncode, 0, answer.stdout + answer.stderr)
        self.assertEqual(self.client_state(), "disconnected")
        self.assertFalse(os.path.exists(lab.marker), "the guard's marker stayed")
        self.assertEqual(self.tray_says(tray, EN["tray_tooltip_with_line"].replace(
            "%1", EN["app_name"]).replace("%2", EN["Disconnected"]).replace("%3", line))["picture"],
            disconnected)
        self.assert_left_clean()

    @staticmethod
    def tray_says(tray, tip):
        """The tray item's newest report, once its tooltip is `tip`."""
        def newest():
            last = tray.latest()
            return last if last and last["title"] == tip else None
        return wait_until(newest, 10, f"the tray to say {tip!r}")

    def test_guard_left_by_a_killed_client_and_kvt_shows_at_the_next_start(self):
        """kvt killed, then the client before it could restart it: nothing
        took the guard down. The next client, finding the marker and no kvt,
        starts blocked and says so on its button, and Disconnect in its
        window releases the guard."""
        self.addCleanup(lambda: os.path.exists(lab.marker) and lab.release())
        client = self.start()
        self.connect(client)
        self.assert_tunnel_carries()
        os.kill(self.kvt_of(client), signal.SIGKILL)
        client.process.send_signal(signal.SIGKILL)
        client.wait_exit()
        wait_until(lambda: not processes_in_client_namespace("kvt"), 5, "kvt to be gone")
        self.assertTrue(os.path.exists(lab.marker), "the guard's marker went with kvt")
        lab.reset_watch()
        self.assertNotEqual(fetch_page()[0], 0, "the page came with the guard standing")

        client = self.start("traffic_blocked")
        self.assertEqual(self.client_state(), "blocked")
        client.press(EN["traffic_blocked"])
        client.find("push button", EN["Disconnected"], timeout=10)
        self.assertFalse(os.path.exists(lab.marker), "the guard's marker stayed")
        self.assert_left_clean(rules_left=True)

    def client_state(self):
        answer = command_line(self.home, "--status", "--json")
        return json.loads(answer.stdout).get("state")

    def kvt_running_again(self, client, gone):
        pids = self.kvts_of(client)
        return len(pids) == 1 and pids[0] != gone

    def test_the_machines_own_network_is_untouched(self):
        """Runs after the others (its name sorts last): nothing of theirs
        reached the network namespace the test itself runs in."""
        self.assertEqual(host_network(), HOST_NETWORK_BEFORE)


if __name__ == "__main__":
    KVT, rest = netlab.driver_start(sys.argv, skip_reason, SKIPPED)
    began = time.monotonic()
    HOST_NETWORK_BEFORE = host_network()
    lab = netlab.Lab(KVT, netlab.find_v2ray_dir())
    try:
        lab.up()
        program = unittest.main(argv=rest, exit=False, verbosity=2)
    finally:
        lab.close()
    print(f"desktop tunnel: {time.monotonic() - began:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
