"""Three network namespaces that stand for a computer, its local network and
the internet, for running the tunnel program `kvt` for real.

  client   c0 192.0.2.2/24 2001:db8:1::2/64, default via the lan; runs kvt with
           /etc/resolv.conf pointing at the lan resolver (bind-mounted in a
           private mount namespace, so the machine's file is never touched)
  lan      l0 192.0.2.1 2001:db8:1::1: a resolver answering line.kestro.test
           with the line server and every other name with 192.0.2.66 /
           2001:db8:1::66, logging each query (a leak shows there), an HTTP
           server; forwards to the internet over l1
  internet i0 198.51.100.2 2001:db8:3::2, and on its loopback the line server
           203.0.113.10:10086, the web and echo server 203.0.113.80 /
           2001:db8:2::80 (HTTP 80, TCP and UDP echo 7), the resolver of the test
           zone 203.0.113.53 / 2001:db8:2::53 (www.kestro.test -> the web server)

nft tables named kzwatch count what leaves the client on c0 (after every
firewall, kvt's guard included) and what reaches the internet from outside,
split into line server traffic and the rest. The client's /run is a folder
of the lab's, so kvt's guard marker never lands in the machine's /run. kvt
runs its core as the user `_kestro`, made here when missing. Used by the
end-to-end test and by bench/tunnel.sh."""
import glob
import json
import os
import pwd
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "refservice"))

from kestro_ref import v2ray as refv2ray  # noqa: E402

CLIENT4, CLIENT6 = "192.0.2.2", "2001:db8:1::2"
LAN4, LAN6 = "192.0.2.1", "2001:db8:1::1"
LAN_ANSWER4, LAN_ANSWER6 = "192.0.2.66", "2001:db8:1::66"
LINE4, LINE_PORT = "203.0.113.10", 10086
WEB4, WEB6 = "203.0.113.80", "2001:db8:2::80"
DNS4, DNS6 = "203.0.113.53", "2001:db8:2::53"
ECHO_PORT = 7
ZONE_NAME = "www.kestro.test"
LINE_NAME = "line.kestro.test"

KVT_ADAPTER = "kestro0"
KVT_GUARD = "table inet kestro_guard"
CORE_USER = "_kestro"
KVT_TABLE = 27507
KVT_BAND = range(27500, 27510)
SOCKS = "127.0.0.1:10808"

PREFIX = "kvtlab"
ND_TYPES = ("{ nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert, "
            "mld-listener-report, mld2-listener-report }")


class LabError(Exception):
    pass


def missing_tools():
    return [tool for tool in ("ip", "nft", "unshare", "mount", "curl")
            if shutil.which(tool) is None]


def find_v2ray_dir():
    """The development core: on PATH (as CI sets it), else the checkout's .deps."""
    found = shutil.which("v2ray")
    if found:
        return os.path.dirname(os.path.realpath(found))
    for root in (SOURCE_DIR, "/work/main"):
        candidate = os.path.join(root, ".deps", "v2ray", "usr", "bin")
        if os.access(os.path.join(candidate, "v2ray"), os.X_OK):
            return candidate
    return None


def ensure_core_user():
    """The user kvt runs its core as; its uid. Made as the package makes it
    (no home, no login), since the package keeps a user it finds and its
    check then reads this one."""
    try:
        return pwd.getpwnam(CORE_USER).pw_uid
    except KeyError:
        run(["useradd", "--system", "--user-group", "--no-create-home",
             "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", CORE_USER])
        return pwd.getpwnam(CORE_USER).pw_uid


def run(argv, check=True, timeout=30, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise LabError(f"{shlex.join(argv)} exited {result.returncode}: "
                       f"{result.stderr.strip()}")
    return result


def remove_namespace(name):
    """Ends what still runs in one of our namespaces (by process id), then
    removes it."""
    pids = run(["ip", "netns", "pids", name], check=False).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass
    for _ in range(50):
        if not run(["ip", "netns", "pids", name], check=False).stdout.split():
            break
        time.sleep(0.02)
    run(["ip", "netns", "del", name], check=False)


def sweep_stale_namespaces():
    """Namespaces left by a run of this lab that was killed outright."""
    for path in glob.glob(f"/run/netns/{PREFIX}-*"):
        parts = os.path.basename(path).split("-")
        if len(parts) == 3 and parts[1].isdigit() and not os.path.exists(f"/proc/{parts[1]}"):
            remove_namespace(os.path.basename(path))


def child_of(pid):
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as handle:
                fields = handle.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            return int(stat.split("/")[2])
    return None


def pid_alive(pid):
    """A zombie counts as ended."""
    try:
        with open(f"/proc/{pid}/stat") as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class KvtRun:
    """One kvt process in the client namespace."""

    def __init__(self, lab, process, stderr_path, under_shell=False):
        self.lab = lab
        self.process = process
        self.stderr_path = stderr_path
        self.under_shell = under_shell
        self.lines = []
        self.pid = process.pid
        self.core = None

    def read_line(self, timeout):
        """The next stdout line, or None at end of output or after timeout."""
        import selectors
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            if not selector.select(timeout):
                return None
        line = self.process.stdout.readline()
        if not line:
            return None
        self.lines.append(line.rstrip("\n"))
        return self.lines[-1]

    def wait_ready(self, timeout=20):
        deadline = time.monotonic() + timeout
        while "ready" not in self.lines:
            left = deadline - time.monotonic()
            if left <= 0 or self.read_line(left) is None:
                try:
                    self.process.wait(1)
                except subprocess.TimeoutExpired:
                    pass
                raise LabError(f"kvt did not get ready (stdout {self.lines}, exit "
                               f"{self.process.poll()}): {self.stderr()}")
        if self.under_shell:
            self.pid = child_of(self.process.pid)
        self.core = self.core_pid()
        return self

    def wait(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise LabError(f"kvt did not end within {timeout} s: {self.stderr()}") from None

    def stderr(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as handle:
                return handle.read()[-4000:]
        except OSError:
            return ""

    def core_pid(self):
        """The proxy core: kvt's child process."""
        return child_of(self.pid)

    def alive(self):
        return pid_alive(self.pid)

    def core_alive(self):
        """Whether the core seen at "ready" still runs."""
        return self.core is not None and pid_alive(self.core)

    def vm_status(self):
        """VmRSS and VmHWM of kvt in KiB."""
        values = {}
        with open(f"/proc/{self.pid}/status") as handle:
            for line in handle:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(value.split()[0])
        return values

    def stop(self):
        """Ends kvt whatever state it is in, as the client does first (its
        stdout closed: the guard comes down too), then by signals; idempotent."""
        if self.process.stdout and not self.process.stdout.closed:
            self.process.stdout.close()
        deadline = time.monotonic() + 10
        while pid_alive(self.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.under_shell and self.pid not in (None, self.process.pid):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                if pid_alive(self.pid):
                    os.kill(self.pid, sig)
                    deadline = time.monotonic() + 10
                    while pid_alive(self.pid) and time.monotonic() < deadline:
                        time.sleep(0.05)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        if self.process.stdout and not self.process.stdout.closed:
            self.process.stdout.close()


class Lab:
    def __init__(self, kvt, v2ray_dir):
        self.kvt = kvt
        self.v2ray_dir = v2ray_dir
        tag = f"{PREFIX}-{os.getpid()}"
        self.client_ns, self.lan_ns, self.inet_ns = (f"{tag}-client", f"{tag}-lan",
                                                     f"{tag}-inet")
        self.tmp = tempfile.mkdtemp(prefix="kestro-netns-")
        os.chmod(self.tmp, 0o755)
        self.resolv_conf = os.path.join(self.tmp, "resolv.conf")
        self.run_dir = os.path.join(self.tmp, "run")
        self.marker = os.path.join(self.run_dir, "kestro-guard")
        self.lan_log = os.path.join(self.tmp, "lan-dns.jsonl")
        self.inet_log = os.path.join(self.tmp, "inet-dns.jsonl")
        self.line_log = os.path.join(self.tmp, "line-access.log")
        self.processes = []
        self.kvt_runs = []
        self.closed = False

    # ----- building ---------------------------------------------------------

    def up(self):
        sweep_stale_namespaces()
        try:
            self._build()
        except BaseException:
            self.close()
            raise
        return self

    def _build(self):
        self.core_uid = ensure_core_user()
        os.makedirs(os.path.join(self.run_dir, "dbus"), mode=0o755)
        for ns in (self.client_ns, self.lan_ns, self.inet_ns):
            run(["ip", "netns", "add", ns])
            self.ip(ns, "link", "set", "lo", "up")
        run(["ip", "link", "add", "c0", "netns", self.client_ns, "type", "veth",
             "peer", "name", "l0", "netns", self.lan_ns])
        run(["ip", "link", "add", "l1", "netns", self.lan_ns, "type", "veth",
             "peer", "name", "i0", "netns", self.inet_ns])
        addresses = [
            (self.client_ns, "c0", ["192.0.2.2/24", "2001:db8:1::2/64"]),
            (self.lan_ns, "l0", ["192.0.2.1/24", "2001:db8:1::1/64"]),
            (self.lan_ns, "l1", ["198.51.100.1/24", "2001:db8:3::1/64"]),
            (self.inet_ns, "i0", ["198.51.100.2/24", "2001:db8:3::2/64"]),
            (self.inet_ns, "lo", [f"{a}/32" for a in (LINE4, WEB4, DNS4)]
             + [f"{a}/128" for a in (WEB6, DNS6)]),
        ]
        for ns, link, addrs in addresses:
            for addr in addrs:
                extra = ["nodad"] if ":" in addr else []
                self.ip(ns, "addr", "add", addr, "dev", link, *extra)
            self.ip(ns, "link", "set", link, "up")
        self.ip(self.client_ns, "route", "add", "default", "via", LAN4)
        self.ip(self.client_ns, "-6", "route", "add", "default", "via", LAN6)
        self.ip(self.lan_ns, "route", "add", "default", "via", "198.51.100.2")
        self.ip(self.lan_ns, "-6", "route", "add", "default", "via", "2001:db8:3::2")
        self.ip(self.inet_ns, "route", "add", "192.0.2.0/24", "via", "198.51.100.1")
        self.ip(self.inet_ns, "-6", "route", "add", "2001:db8:1::/64", "via", "2001:db8:3::1")
        self.ns(self.lan_ns, "sysctl", "-qw", "net.ipv4.ip_forward=1",
                "net.ipv6.conf.all.forwarding=1")
        # Thousands of short connections (the bench's connection rate) would
        # otherwise run out of source ports to the one echo address.
        for ns in (self.client_ns, self.inet_ns):
            self.ns(ns, "sysctl", "-qw", "net.ipv4.tcp_tw_reuse=1",
                    "net.ipv4.ip_local_port_range=1024 65000")

        self.nft(self.client_ns, f"""
            table inet kzwatch {{
              set leak4 {{ type ipv4_addr; flags dynamic; }}
              set leak6 {{ type ipv6_addr; flags dynamic; }}
              counter line {{}}
              counter other {{}}
              chain out {{
                type filter hook postrouting priority 300; policy accept;
                oifname != "c0" return
                icmpv6 type {ND_TYPES} return
                ip daddr {LINE4} tcp dport {LINE_PORT} counter name "line" return
                meta nfproto ipv4 add @leak4 {{ ip daddr }}
                meta nfproto ipv6 add @leak6 {{ ip6 daddr }}
                counter name "other"
              }}
            }}""")
        self.nft(self.inet_ns, f"""
            table inet kzwatch {{
              counter line {{}}
              counter other {{}}
              chain in {{
                type filter hook input priority 0; policy accept;
                iifname != "i0" return
                icmpv6 type {ND_TYPES} return
                ip daddr {LINE4} tcp dport {LINE_PORT} counter name "line" return
                counter name "other"
              }}
            }}""")

        with open(self.resolv_conf, "w", encoding="utf-8") as handle:
            handle.write(f"nameserver {LAN4}\nnameserver {LAN6}\noptions timeout:2 attempts:2\n")
        self.start_services(self.lan_ns, {
            "http": [[LAN4, 80]],
            "echo": [[LAN4, ECHO_PORT]],
            "dns": [{"listen": [LAN4, 53], "wildcard": [LAN_ANSWER4, LAN_ANSWER6],
                     "zone": {LINE_NAME: [LINE4]}, "log": self.lan_log},
                    {"listen": [LAN6, 53], "wildcard": [LAN_ANSWER4, LAN_ANSWER6],
                     "zone": {LINE_NAME: [LINE4]}, "log": self.lan_log}]})
        self.start_services(self.inet_ns, {
            "http": [[WEB4, 80], [WEB6, 80]],
            "echo": [[WEB4, ECHO_PORT], [WEB6, ECHO_PORT]],
            "bulk_file": os.path.join(self.tmp, "bulk"),
            "dns": [{"listen": [DNS4, 53], "zone": {ZONE_NAME: [WEB4, WEB6]},
                     "log": self.inet_log},
                    {"listen": [DNS6, 53], "zone": {ZONE_NAME: [WEB4, WEB6]},
                     "log": self.inet_log}]})
        line_config = refv2ray.line_server_config(LINE4, LINE_PORT)
        line_config["log"] = {"access": self.line_log, "loglevel": "warning"}
        line_path = os.path.join(self.tmp, "line.json")
        with open(line_path, "w", encoding="utf-8") as handle:
            json.dump(line_config, handle)
        self.spawn(self.inet_ns, [os.path.join(self.v2ray_dir, "v2ray"), "-config", line_path],
                   stdout=subprocess.DEVNULL,
                   stderr=open(os.path.join(self.tmp, "line.err"), "w"))
        self.wait_tcp(self.inet_ns, LINE4, LINE_PORT)

    def start_services(self, ns, wanted):
        process = self.spawn(ns, [sys.executable, os.path.join(HERE, "netservices.py"),
                                  json.dumps(wanted)],
                             stdout=subprocess.PIPE, stderr=None, text=True)
        if process.stdout.readline().strip() != "ready":
            raise LabError(f"the servers in {ns} did not start")
        process.stdout.close()

    def spawn(self, ns, argv, **kwargs):
        process = subprocess.Popen(["ip", "netns", "exec", ns, *argv],
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def wait_tcp(self, ns, host, port, timeout=10):
        self.ns(ns, sys.executable, os.path.join(HERE, "netprobe.py"), "wait-tcp", host,
                str(port), str(timeout), timeout=timeout + 5)

    # ----- commands ---------------------------------------------------------

    def ns(self, ns, *argv, check=True, timeout=30):
        return run(["ip", "netns", "exec", ns, *argv], check=check, timeout=timeout)

    def ip(self, ns, *argv):
        return run(["ip", "-n", ns, *argv])

    def nft(self, ns, ruleset):
        run(["ip", "netns", "exec", ns, "nft", "-f", "-"], input=ruleset)

    def client_argv(self, *argv):
        """A command in the client namespace, seeing the lab's resolv.conf and
        the lab's folder as /run (the system bus's folder kept): kvt's guard
        marker lands there, and with systemd-resolved's folder out of sight a
        kvt under test never reconfigures the machine's own resolver."""
        run_dir = shlex.quote(self.run_dir)
        setup = (f"mount --bind {shlex.quote(self.resolv_conf)} /etc/resolv.conf && "
                 f"{{ [ ! -d /run/dbus ] || mount --bind /run/dbus {run_dir}/dbus; }} && "
                 f"mount --rbind {run_dir} /run && "
                 'exec "$@"')
        return ["ip", "netns", "exec", self.client_ns, "unshare", "-m", "--propagation",
                "private", "sh", "-c", setup, "sh", *argv]

    def client(self, *argv, check=True, timeout=30):
        return run(self.client_argv(*argv), check=check, timeout=timeout)

    def probe(self, *args, ns=None, timeout=60):
        argv = [sys.executable, os.path.join(HERE, "netprobe.py"), *map(str, args)]
        result = (self.client(*argv, timeout=timeout) if ns is None
                  else self.ns(ns, *argv, timeout=timeout))
        return json.loads(result.stdout)

    def curl(self, url, *options, timeout=10):
        """(exit code, body) of a GET from the client namespace."""
        result = self.client("curl", "-sS", "-g", "--max-time", str(timeout), *options, url,
                             check=False, timeout=timeout + 10)
        return result.returncode, result.stdout

    # ----- kvt --------------------------------------------------------------

    def client_config(self, mode="global", line=LINE4):
        return refv2ray.client_config(line, LINE_PORT, mode, False, [DNS4])

    def start_kvt(self, config=None, wait_ready=True, under_shell=False, core_dir=None):
        """kvt in the client namespace, its configuration written to its stdin.
        under_shell: its parent is a shell of its own rather than this
        process, so that a test can make the parent die. core_dir: where
        kvt finds v2ray on PATH instead of the development core's folder."""
        data_dir = os.path.join(self.tmp, "kvt-data")
        os.makedirs(data_dir, mode=0o755, exist_ok=True)
        stderr_path = os.path.join(self.tmp, f"kvt-{len(self.kvt_runs)}.err")
        env = {"PATH": f"{core_dir or self.v2ray_dir}:/usr/sbin:/usr/bin:/sbin:/bin",
               "LANG": "C.UTF-8"}
        argv = [self.kvt, "-D", data_dir, "run", "-c", "stdin"]
        if under_shell:
            argv = ["sh", "-c", 'exec 3<&0; "$@" <&3 3<&- & wait', "sh", *argv]
        with open(stderr_path, "w") as stderr:
            process = subprocess.Popen(self.client_argv(*argv), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=stderr, text=True,
                                       env=env)
        kvt_run = KvtRun(self, process, stderr_path, under_shell)
        self.kvt_runs.append(kvt_run)
        process.stdin.write(json.dumps(config or self.client_config()))
        process.stdin.close()
        return kvt_run.wait_ready() if wait_ready else kvt_run

    def release(self):
        """`kvt release` in the client namespace: (exit code, stderr)."""
        result = self.client(self.kvt, "release", check=False)
        return result.returncode, result.stderr

    def stop_kvt_runs(self):
        """Ends every kvt a failed case may have left running."""
        for kvt_run in self.kvt_runs:
            kvt_run.stop()

    # ----- what the lab observed --------------------------------------------

    def counters(self, ns):
        listing = json.loads(self.ns(ns, "nft", "-j", "list", "counters", "table", "inet",
                                     "kzwatch").stdout)
        return {item["counter"]["name"]: item["counter"]["packets"]
                for item in listing["nftables"] if "counter" in item}

    def leaked_destinations(self):
        found = []
        for name in ("leak4", "leak6"):
            listing = json.loads(self.ns(self.client_ns, "nft", "-j", "list", "set", "inet",
                                         "kzwatch", name).stdout)
            for item in listing["nftables"]:
                found += [str(e) for e in item.get("set", {}).get("elem", [])]
        return found

    def reset_watch(self):
        for ns in (self.client_ns, self.inet_ns):
            self.ns(ns, "nft", "reset", "counters", "table", "inet", "kzwatch")
        for name in ("leak4", "leak6"):
            self.ns(self.client_ns, "nft", "flush", "set", "inet", "kzwatch", name)
        for path in (self.lan_log, self.inet_log):
            open(path, "w").close()

    def dns_queries(self, path):
        with open(path, encoding="utf-8") as handle:
            return [json.loads(line) for line in handle if line.strip()]

    def line_access_log(self):
        try:
            with open(self.line_log, encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def band_rules(self):
        """Priorities of the client's policy rules in kvt's band, per family."""
        found = {}
        for family in ("-4", "-6"):
            rules = json.loads(self.ip(self.client_ns, "-j", family, "rule", "show").stdout)
            found[family] = sorted(r["priority"] for r in rules if r["priority"] in KVT_BAND)
        return found

    def table_routes(self):
        found = []
        for family in ("-4", "-6"):
            result = run(["ip", "-n", self.client_ns, family, "route", "show", "table",
                          str(KVT_TABLE)], check=False)
            found += result.stdout.splitlines()
        return found

    def has_adapter(self):
        return run(["ip", "-n", self.client_ns, "link", "show", KVT_ADAPTER],
                   check=False).returncode == 0

    def nft_tables(self):
        return self.ns(self.client_ns, "nft", "list", "tables").stdout.split("\n")

    def guard_stands(self):
        """(kvt's guard table is there, its marker is there)."""
        return KVT_GUARD in self.nft_tables(), os.path.exists(self.marker)

    # ----- end --------------------------------------------------------------

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.stop_kvt_runs()
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
        for ns in (self.client_ns, self.lan_ns, self.inet_ns):
            remove_namespace(ns)
        shutil.rmtree(self.tmp, ignore_errors=True)


def driver_start(argv, skip_reason, skipped=77):
    """What a test driver over the lab does first: takes `--kvt PATH` (or
    $KVT) out of argv, ends the process with `skipped` when skip_reason(kvt)
    names a reason, and turns SIGTERM and SIGHUP into KeyboardInterrupt, so
    a stopped run still removes its namespaces (one killed outright leaves
    them to the next run's sweep). Answers (kvt, the rest of argv)."""
    kvt, rest = os.environ.get("KVT", ""), argv
    if "--kvt" in argv:
        at = argv.index("--kvt")
        # An empty --kvt (no kvt target in this build) still lets KVT decide.
        kvt = (argv[at + 1] if at + 1 < len(argv) else "") or kvt
        rest = argv[:at] + argv[at + 2:]
    kvt = os.path.abspath(kvt) if kvt else kvt
    reason = skip_reason(kvt)
    if reason:
        print(f"skipped: {reason}")
        sys.exit(skipped)

    def interrupted(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    return kvt, rest
