#!/usr/bin/python3
"""Soak: the real client taken through many connects, line switches and
sign-ins against the reference service, watched from outside for what it
keeps: descriptors, memory, child processes and threads. At the end nothing
of the connection may be left: no core, no system proxy pointing at it, no
new file in the runtime folder, and the client quits the normal way.

Started by bench/soak.sh inside the desktop that tests/desktop/session.sh
provides; prints one line per sample and a summary, exits 1 on a failure."""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from harness import (CORE_PORTS, DEMO_EMAIL, EN, SERVICE_PORT, SOURCE, Backend, Client,
                     core_pids, port_taken, set_system_proxy, system_proxy, wait_until,
                     x_click)

sys.path.insert(0, str(SOURCE / "refservice"))
from kestro_ref.service import LINES  # noqa: E402  (found through the checkout)

ONLINE_LINES = [name for _lid, name, _country, _kind, online in LINES if online]

# Growth allowed after the warm-up. Descriptors and threads get a little room:
# Qt starts some helpers only when first needed and keeps them for a while
# after (the global thread pool's workers live 30 s after their last job,
# the host lookup pool likewise, D-Bus and accessibility open a connection
# on a first call), so one sample may catch one or two of them alive and the
# next not. A leak grows with the cycles and leaves such a margin behind
# within a few samples. Child processes get none: once the core's state is
# settled, every further child is one that was never reaped or ended.
FD_MARGIN = 2
THREAD_MARGIN = 2
CHILD_MARGIN = 0
RSS_MARGIN_MB = 5.0


def count_from(environment_name, fallback):
    value = os.environ.get(environment_name, "")
    return int(value) if value.strip() else fallback


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--connects", type=int, default=count_from("SOAK_CONNECTS", 500),
                        help="connect/disconnect cycles (SOAK_CONNECTS, default 500)")
    parser.add_argument("--switches", type=int, default=count_from("SOAK_SWITCHES", 200),
                        help="line switches while connected (SOAK_SWITCHES, default 200)")
    parser.add_argument("--signins", type=int, default=count_from("SOAK_SIGNINS", 100),
                        help="sign-in/sign-out cycles (SOAK_SIGNINS, default 100)")
    parser.add_argument("--every", type=int, default=count_from("SOAK_SAMPLE_EVERY", 50),
                        help="cycles between samples (SOAK_SAMPLE_EVERY, default 50); "
                             "a short phase samples more often, at least four times")
    return parser.parse_args()


# -- the client process, from outside ---------------------------------------------

def process_table():
    """pid -> (parent pid, state letter, command name) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:  # ended while the table was read
            continue
        # The command name may hold spaces and parentheses: it ends at the last ')'.
        close = stat.rindex(")")
        fields = stat[close + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0], stat[stat.index("(") + 1:close])
    return table


def descendants_of(pid):
    """(pid, command name, state letter) of every process below `pid`."""
    table = process_table()
    children = {}
    for child, (parent, _state, _name) in table.items():
        children.setdefault(parent, []).append(child)
    found, queue = [], list(children.get(pid, []))
    while queue:
        current = queue.pop(0)
        found.append((current, table[current][2], table[current][1]))
        queue.extend(children.get(current, []))
    return found


def core_children(pid):
    return [child for child, name, state in descendants_of(pid)
            if name == "v2ray" and state != "Z"]


def address_sanitized(pid):
    """Whether the process runs under AddressSanitizer. Its quarantine keeps
    freed memory (up to 256 MB) before reuse, so RSS there grows with every
    allocation, leaked or not: only a plain build's RSS says something."""
    return "libasan" in Path(f"/proc/{pid}/maps").read_text()


@dataclass
class Sample:
    cycle: int
    seconds: float
    fds: int
    rss_mb: float
    children: int
    threads: int

    def line(self):
        return (f"fds={self.fds} rss_mb={self.rss_mb:.1f} children={self.children} "
                f"threads={self.threads}")


def read_process(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    status = Path(f"/proc/{pid}/status").read_text()
    rss_kb = int(re.search(r"^VmRSS:\s+(\d+) kB", status, re.M).group(1))
    threads = int(re.search(r"^Threads:\s+(\d+)", status, re.M).group(1))
    return fds, rss_kb / 1024.0, len(descendants_of(pid)), threads


def settled_sample(pid, cycle, started):
    """The process at rest: the lowest of a few reads over a second. A
    command the client runs (gsettings) or a request under way holds a
    descriptor, a thread or a child for a moment; what a leak holds stays
    through every read."""
    reads = []
    for _ in range(5):
        reads.append(read_process(pid))
        time.sleep(0.25)
    fds, rss, children, threads = (min(column) for column in zip(*reads))
    return Sample(cycle, time.monotonic() - started, fds, rss, children, threads)


# -- phases ---------------------------------------------------------------------------

@dataclass
class Phase:
    name: str
    count: int
    every: int
    samples: list = field(default_factory=list)
    done: int = 0
    seconds: float = 0.0
    failure: str = ""

    def judge(self, judge_rss=True):
        """The sample after the warm-up is the baseline; later ones may not
        grow past it by more than the margins."""
        if self.failure or len(self.samples) < 3:
            return
        base = self.samples[1]
        for sample in self.samples[2:]:
            grown = []
            if sample.fds > base.fds + FD_MARGIN:
                grown.append(f"descriptors {base.fds} -> {sample.fds}")
            if sample.threads > base.threads + THREAD_MARGIN:
                grown.append(f"threads {base.threads} -> {sample.threads}")
            if sample.children > base.children + CHILD_MARGIN:
                grown.append(f"child processes {base.children} -> {sample.children}")
            if judge_rss and sample.rss_mb > base.rss_mb + RSS_MARGIN_MB:
                grown.append(f"RSS {base.rss_mb:.1f} -> {sample.rss_mb:.1f} MB")
            if grown:
                self.failure = f"growth by cycle {sample.cycle}: " + ", ".join(grown)
                return

    def verdict(self):
        if self.failure:
            return f"FAIL ({self.failure})"
        if not self.samples:
            return "NOT RUN (an earlier phase stopped the run)"
        if len(self.samples) < 3:
            return "PASS (too few samples to judge growth)"
        return "PASS"


def interval(count, every):
    # Every `every` cycles, but at least four samples after the first, so a
    # short run still has a warm-up, a baseline and samples to judge.
    return max(1, min(every, count // 4)) if count else 1


class Soak:
    def __init__(self, options, home, backend):
        self.options = options
        self.backend = backend
        self.home = home
        self.client = None
        self.phases = [Phase(name, count, interval(count, options.every)) for name, count in (
            ("connects", options.connects), ("switches", options.switches),
            ("signins", options.signins))]
        self.switches = 0
        self.final = []
        self.sanitized = False
        self.runtime = Path(os.environ["XDG_RUNTIME_DIR"])

    # -- what the client shows -------------------------------------------------

    def wait_connected(self, old_core=None):
        """Connected, with a core of its own serving (a new one after a switch)
        and the system proxy pointing at it."""
        pid = self.client.pid

        def new_core():
            cores = core_children(pid)
            return len(cores) == 1 and cores[0] != old_core

        # The core first: the button still reads "Connected" for a moment
        # after a switch began, but not once the next core has started.
        wait_until(new_core, 20, "the connected line's core")
        self.client.find("push button", EN["Connected"], timeout=20)
        wait_until(lambda: port_taken(CORE_PORTS[1]), 10, "the core's HTTP port")
        proxy = system_proxy()
        if proxy != ("manual", "127.0.0.1", str(CORE_PORTS[1])):
            raise AssertionError(f"connected, but the system proxy is {proxy}")
        return core_children(pid)[0]

    def wait_disconnected(self):
        self.client.find("push button", EN["Disconnected"], timeout=20)
        wait_until(lambda: not core_children(self.client.pid), 10, "the core to end")
        if system_proxy()[0] != "none":
            raise AssertionError(f"disconnected, but the system proxy is {system_proxy()}")

    def connect(self, old_core=None):
        self.client.press(EN["Disconnected"])
        return self.wait_connected(old_core)

    def disconnect(self):
        self.client.press(EN["Connected"])
        self.wait_disconnected()

    def switch_line(self):
        current = self.client.chosen_line()
        old_core = core_children(self.client.pid)[0]
        others = [name for name in ONLINE_LINES if name != current]
        target = others[self.switches % len(others)]
        self.client.open_line_picker()
        line_list = self.client.find("list")
        row = wait_until(lambda: next(
            (line_list.getChildAtIndex(index) for index in range(line_list.childCount)
             if line_list.getChildAtIndex(index).name == target), None),
            10, f"the line {target!r} in the picker")
        x_click(row)
        wait_until(lambda: self.client.chosen_line() == target, 10,
                   f"the line {target!r} to be chosen")
        self.wait_connected(old_core)
        self.switches += 1

    def sign_in_and_out(self):
        self.client.sign_out()
        self.client.press(EN["Sign_in"])
        self.client.submit_sign_in()
        self.client.find("label", DEMO_EMAIL, timeout=15)

    # -- the run ----------------------------------------------------------------

    def run_phase(self, phase, ready, step):
        """Brings the client into the phase's state, then runs its cycles."""
        started = time.monotonic()

        def sample(cycle):
            # Samples are taken at rest in the phase's own state (disconnected,
            # connected, signed in): a core serving counts as the one child.
            taken = settled_sample(self.client.pid, cycle, started)
            phase.samples.append(taken)
            print(f"sample {phase.name} cycle={cycle} t={taken.seconds:.0f}s {taken.line()}")

        try:
            ready()
            sample(0)
            for cycle in range(1, phase.count + 1):
                step()
                phase.done = cycle
                if cycle % phase.every == 0 or cycle == phase.count:
                    sample(cycle)
        except Exception as error:  # the summary names what stopped the phase
            phase.failure = f"cycle {phase.done + 1}: {error}{self.backend_trouble()}"
            stopped = True
        else:
            stopped = False
        phase.seconds = time.monotonic() - started
        phase.judge(judge_rss=not self.sanitized)
        # Growth leaves a working client, and the next phase still tells
        # something; a step that failed leaves it in a state nobody knows.
        return not stopped

    def backend_trouble(self):
        """What a failed step may owe to the service rather than the client."""
        status = self.backend.service.poll()
        if status is not None:
            return f" (the reference service had ended with status {status})"
        if not port_taken(SERVICE_PORT):
            return " (the reference service no longer accepts connections)"
        return ""

    def check(self, what, passed, detail=""):
        self.final.append((what, passed, detail))
        return passed

    def proxy_is_off(self):
        mode, host, port = system_proxy()
        # A proxy of the user's own may stay; one pointing at the core may not.
        pointing_at_core = mode == "manual" and host == "127.0.0.1" and port in map(
            str, CORE_PORTS)
        return not pointing_at_core, f"{mode} {host}:{port}"

    def runtime_listing(self):
        return {str(path.relative_to(self.runtime)) for path in self.runtime.rglob("*")}

    def run(self):
        set_system_proxy("none")
        # Reading the desktop settings makes dconf put its own file in the
        # runtime folder; that one is the desktop's, there before the client.
        system_proxy()
        before = self.runtime_listing()
        self.client = Client(self.home)
        self.client.find("push button", EN["Disconnected"], timeout=20)
        self.sanitized = address_sanitized(self.client.pid)
        if self.sanitized:
            print("soak: the client runs under AddressSanitizer, whose quarantine holds "
                  "freed memory: RSS is shown but not judged")
        self.client.sign_in()
        self.client.connect()  # chooses the first line
        self.wait_connected()
        self.disconnect()

        steps = [lambda: (self.connect(), self.disconnect()), self.switch_line,
                 self.sign_in_and_out]
        prepare = [lambda: None, self.connect,
                   lambda: (self.disconnect(), self.client.open_page(EN["Account"]))]
        for phase, ready, step in zip(self.phases, prepare, steps):
            if not self.run_phase(phase, ready, step):
                break

        pid = self.client.pid
        alive = self.client.process.poll() is None
        if alive:
            if core_children(pid):
                try:
                    self.disconnect()
                except AssertionError:
                    pass  # what is left is reported by the checks below
            cores = core_children(pid)
            self.check("no core child before quitting", not cores,
                       f"cores {cores}" if cores else "")
        try:
            if alive:
                self.client.close_window()
            code = self.client.wait_exit(15)
            self.check("quit by closing the window", alive and code == 0,
                       f"exit status {code}" if alive else "the client had ended before")
        except AssertionError as error:
            self.check("quit by closing the window", False, str(error))
        try:
            wait_until(lambda: not core_pids() and not any(map(port_taken, CORE_PORTS)), 5,
                       "the core to end")
            self.check("no core process left", True)
        except AssertionError:
            self.check("no core process left", False, f"cores {core_pids()}")
        off, detail = self.proxy_is_off()
        self.check("system proxy off", off, f"mode {detail}")
        left = sorted(self.runtime_listing() - before)
        self.check("nothing new in the runtime folder", not left, ", ".join(left))

    def report(self):
        print("\n== soak summary")
        passed = True
        for phase in self.phases:
            print(f"{phase.name}: {phase.done}/{phase.count} cycles in {phase.seconds:.0f} s "
                  f"(sampled every {phase.every})")
            if phase.samples:
                print(f"  first (cycle {phase.samples[0].cycle}): {phase.samples[0].line()}")
                print(f"  last  (cycle {phase.samples[-1].cycle}): {phase.samples[-1].line()}")
            print(f"  {phase.verdict()}")
            passed &= not phase.failure and phase.done == phase.count
        for what, ok, detail in self.final:
            print(f"final: {what}: {'PASS' if ok else 'FAIL'}" + (f" ({detail})" if detail else ""))
            passed &= ok
        if self.sanitized:
            print("RSS not judged: the client ran under AddressSanitizer")
        print(f"verdict: {'PASS' if passed else 'FAIL'}")
        return passed


def main():
    options = arguments()
    print(f"soak: {options.connects} connects, {options.switches} line switches, "
          f"{options.signins} sign-ins; binary {os.environ['KESTRO_BINARY']}")
    backend = Backend()
    home = Path(tempfile.mkdtemp(prefix="kestro-soak-"))
    shutil.rmtree(Path.home() / ".config/Kestro", ignore_errors=True)
    soak = Soak(options, home, backend)
    try:
        soak.run()
    except Exception as error:  # setting up or quitting went wrong: still report
        soak.check("the run itself", False, str(error))
    finally:
        if soak.client:
            # Only the client's own core: after a failure in a shared
            # namespace another core on this loopback may be someone's real one.
            left = core_children(soak.client.pid)
            soak.client.stop()
            for pid in left:
                os.kill(pid, signal.SIGKILL)
        backend.stop()
    passed = soak.report()
    log = home / "client.log"
    if (not passed or os.environ.get("KESTRO_SHOW_CLIENT_LOG")) and log.exists():
        print(f"--- client log (end) ---\n{log.read_text(errors='replace')[-6000:]}")
    if not passed and log.exists():
        kept = Path(tempfile.gettempdir()) / f"kestro-soak-client-{os.getpid()}.log"
        shutil.copyfile(log, kept)
        print(f"the whole client log: {kept}")
    shutil.rmtree(home, ignore_errors=True)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
