#!/usr/bin/python3
"""How a desktop tells which launcher entry a running window belongs to:
on Wayland by the app id the window announces, on X11 by its window class.
When they do not name the entry, GNOME and KDE show the window without the
entry's icon and name and apart from the launcher.

  tests/desktop/test_window_identity.py PATH/TO/kestro PATH/TO/APP_ID.desktop [-k NAME]

The entry is the one the build generates (its file name is the build's app
id). Each case starts its own display server (weston's headless back end,
Xvfb) with a runtime folder and a home of its own, so the client meets none
of the user's settings; where it may make one (as root), the client also
gets a network namespace of its own and reaches no service.
KESTRO_WAYLAND_SCREENSHOT=FOLDER keeps a screenshot of the client under
weston there."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BINARY = ENTRY = None


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not (value := predicate()):
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up after {timeout} s waiting for {what}")
        time.sleep(0.1)
    return value


def entry_keys(path):
    """The [Desktop Entry] group's keys."""
    keys, group = {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def program(*command, **options):
    try:
        return subprocess.Popen(command, **options)
    except FileNotFoundError:
        raise AssertionError(f"{command[0]} is missing: scripts/install-deps.sh installs it")


class WindowIdentityTest(unittest.TestCase):
    def setUp(self):
        # Private (0700): the Wayland socket and the client's runtime files.
        self.folder = Path(tempfile.mkdtemp(prefix="kestro-identity-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.home = self.folder / "home"
        self.home.mkdir()
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("XDG_", "WAYLAND_", "QT_")) and key != "DISPLAY"}
        self.env.update({"HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.folder),
                         "LANG": "en_US.UTF-8"})
        self.app_id = Path(ENTRY).name.removesuffix(".desktop")
        self.log = self.folder / "client.log"

    def start(self, process):
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        # Asked first: weston ends the helpers it started (panel, keyboard).
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        process.wait()

    def start_client(self, environment):
        # Without a namespace of its own the client may reach a service
        # another test on this machine runs, and spend a fault it staged.
        isolated = ["unshare", "-n"]
        if subprocess.run([*isolated, "true"], capture_output=True).returncode != 0:
            isolated = []  # not root, or a container that allows no namespace
        log = open(self.log, "wb")
        self.addCleanup(log.close)
        return self.start(program(*isolated, BINARY, env={**self.env, **environment},
                                  stdout=log, stderr=subprocess.STDOUT))

    def end_client(self, client):
        client.send_signal(signal.SIGTERM)
        try:
            status = client.wait(10)
        except subprocess.TimeoutExpired:
            raise AssertionError("the client did not end on SIGTERM")
        self.assertEqual(status, 0, self.log.read_text(errors="replace")[-2000:])

    def test_wayland_app_id_names_the_launcher_entry(self):
        screenshots = os.environ.get("KESTRO_WAYLAND_SCREENSHOT")
        socket = "kestro-identity"
        self.start(program(
            "weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280",
            "--height=800", f"--socket={socket}", "--idle-time=0", "--no-config",
            # The screenshooter's protocol is offered only with --debug.
            *(["--debug"] if screenshots else []),
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: (self.folder / socket).exists(), 10, "weston's socket")

        wayland = {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": socket,
                   "WAYLAND_DEBUG": "client"}
        client = self.start_client(wayland)

        def requests():
            return self.log.read_text(errors="replace")
        announced = re.compile(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)')
        wait_until(lambda: announced.search(requests()), 20, "the window's app id")
        # Also drawn: a buffer handed to the compositor after the id.
        wait_until(lambda: re.search(r"set_app_id.*?\.attach\(wl_buffer@", requests(),
                                     re.DOTALL), 20, "the window's first frame")
        self.assertEqual(announced.findall(requests()), [self.app_id])

        if screenshots:
            time.sleep(1)  # the frame composited
            subprocess.run(["weston-screenshooter"], cwd=screenshots, check=True,
                           env={**self.env, "WAYLAND_DISPLAY": socket}, timeout=20)
        self.end_client(client)

    def test_x11_window_class_is_the_entrys_startup_class(self):
        read, write = os.pipe()
        self.start(program("Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                           "-nolisten", "tcp", pass_fds=(write,), env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write)
        with os.fdopen(read) as chosen:
            display = ":" + chosen.readline().strip()
        x11 = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display}
        client = self.start_client(x11)

        windows = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(client.pid)],
            env={**self.env, **x11}, capture_output=True, text=True, check=True,
            timeout=20).stdout.split()
        self.assertTrue(windows)
        startup_class = entry_keys(ENTRY)["StartupWMClass"]
        for window in windows:
            properties = subprocess.run(
                ["xprop", "-id", window, "WM_CLASS"],
                env={**self.env, **x11}, capture_output=True, text=True, check=True).stdout
            # Instance, then class: GNOME tries both against StartupWMClass,
            # KDE the class; the instance follows the program's file name.
            wm_class = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', properties)
            self.assertIsNotNone(wm_class, properties)
            self.assertEqual(wm_class.group(2), startup_class)
        self.end_client(client)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BINARY, ENTRY = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
