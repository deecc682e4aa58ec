#!/usr/bin/env python3
"""The tunnel program kvt against the proxy core's own SOCKS port, in the
network namespaces of tests/tunnel/netns (one kvt run, the same core and
line server for both paths): bulk TCP download and upload, new connections
per second, connect+echo and echo round trips, kvt's peak resident memory
and its CPU time per gigabyte carried. Prints the medians against their
goals and every round's raw figures.

Usage (as root): tunnel_bench.py KVT [--megabytes N] [--rounds N] [--seconds N]"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tunnel", "netns"))

import netlab  # noqa: E402
from netlab import ECHO_PORT, SOCKS, WEB4, WEB6  # noqa: E402

GOAL_THROUGHPUT = 0.95   # tunnel / SOCKS, each direction
GOAL_CONNECTIONS = 0.9   # tunnel / SOCKS
GOAL_ADDED_RTT_MS = 0.1  # tunnel - SOCKS
GOAL_RSS_KIB = 10 * 1024
TRAFFIC = os.path.join(HERE, "tunnel_traffic.py")
SINK_PORT = 9


def start_sink(lab):
    """The upload sink on the web server's addresses, beside its HTTP and echo."""
    process = lab.spawn(lab.inet_ns, [sys.executable, TRAFFIC, "sink", WEB4, str(SINK_PORT),
                                      WEB6, str(SINK_PORT)],
                        stdout=subprocess.PIPE, text=True)
    if process.stdout.readline().strip() != "ready":
        raise SystemExit("tunnel bench: the upload sink did not start")
    process.stdout.close()


def cpu_seconds(pid):
    """User plus system CPU time of a process so far."""
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class CpuMeter:
    """kvt's CPU time and the bytes it carried, over the measurements it wraps."""

    def __init__(self, pid):
        self.pid = pid
        self.seconds = 0.0
        self.bytes = 0

    def around(self, measure, size):
        def measured(socks):
            if socks:
                return measure(socks)
            before = cpu_seconds(self.pid)
            result = measure(socks)
            self.seconds += cpu_seconds(self.pid) - before
            self.bytes += size
            return result
        return measured

    def per_gigabyte(self):
        return self.seconds / (self.bytes / 1e9) if self.bytes else float("nan")


def download_mbps(lab, size, socks):
    options = ["-o", "/dev/null", "-w", "%{speed_download} %{size_download}"]
    if socks:
        options += ["--socks5", SOCKS]
    code, out = lab.curl(f"http://{WEB4}/bytes/{size}", *options, timeout=120)
    speed, got = out.split()
    if code != 0 or int(got) != size:
        raise SystemExit(f"download failed (curl {code}, {got} of {size} bytes)")
    return float(speed) / 1e6


def upload_mbps(lab, size, socks):
    result = lab.client(sys.executable, TRAFFIC, "upload", WEB4, str(SINK_PORT), str(size),
                        *([socks] if socks else []), timeout=120)
    return json.loads(result.stdout)["mb_per_s"]


def paired(rounds, measure):
    """Alternates the two paths, so drift in the machine's load hits both."""
    tunnel, socks = [], []
    for _ in range(rounds):
        tunnel.append(measure(None))
        socks.append(measure(SOCKS))
    return tunnel, socks


def verdict(ok):
    return "meets goal" if ok else "misses goal"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvt")
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("tunnel bench: needs root (network namespaces, a TUN adapter)")
    v2ray_dir = netlab.find_v2ray_dir()
    if v2ray_dir is None or netlab.missing_tools():
        raise SystemExit("tunnel bench: needs v2ray (scripts/install-deps.sh) and "
                         + ", ".join(netlab.missing_tools() or ["ip", "nft"]))

    lab = netlab.Lab(os.path.abspath(args.kvt), v2ray_dir).up()
    try:
        start_sink(lab)
        kvt = lab.start_kvt()
        size = args.megabytes * 1000 * 1000
        for socks in (None, SOCKS):  # warm-up of both paths, both ways
            download_mbps(lab, 20 * 1000 * 1000, socks)
            upload_mbps(lab, 20 * 1000 * 1000, socks)

        down_cpu, up_cpu = CpuMeter(kvt.pid), CpuMeter(kvt.pid)
        bulk_t, bulk_s = paired(args.rounds, down_cpu.around(
            lambda socks: download_mbps(lab, size, socks), size))
        up_t, up_s = paired(args.rounds, up_cpu.around(
            lambda socks: upload_mbps(lab, size, socks), size))
        rate_t, rate_s = paired(args.rounds, lambda socks: lab.probe(
            "connrate", WEB4, ECHO_PORT, args.seconds, 4, *([socks] if socks else [])))
        rtt_t, rtt_s = paired(args.rounds, lambda socks: lab.probe(
            "latency", WEB4, ECHO_PORT, 100, *([socks] if socks else []), timeout=120))
        memory = kvt.vm_status()
        core_rss = None
        if kvt.core:
            with open(f"/proc/{kvt.core}/status") as handle:
                core_rss = next(int(line.split()[1]) for line in handle
                                if line.startswith("VmRSS:"))
        kvt.stop()
    finally:
        lab.close()

    bulk = (statistics.median(bulk_t), statistics.median(bulk_s))
    up = (statistics.median(up_t), statistics.median(up_s))
    both_cpu = ((down_cpu.seconds + up_cpu.seconds)
                / ((down_cpu.bytes + up_cpu.bytes) / 1e9))
    rate = (statistics.median(r["per_second"] for r in rate_t),
            statistics.median(r["per_second"] for r in rate_s))
    first = (statistics.median(r["first_ms"] for r in rtt_t),
             statistics.median(r["first_ms"] for r in rtt_s))
    echo = (statistics.median(r["echo_ms"] for r in rtt_t),
            statistics.median(r["echo_ms"] for r in rtt_s))
    cores = os.cpu_count()
    print(f"== Tunnel (kvt) against the core's SOCKS port, {args.rounds} rounds each, "
          f"medians, {cores} cores, {args.kvt}")
    print(f"{'':34}{'tunnel':>12}{'SOCKS':>12}")
    print(f"{'bulk download MB/s':34}{bulk[0]:12.1f}{bulk[1]:12.1f}"
          f"   ratio {bulk[0] / bulk[1]:.2f} (goal >= {GOAL_THROUGHPUT}): "
          f"{verdict(bulk[0] >= GOAL_THROUGHPUT * bulk[1])}")
    print(f"{'bulk upload MB/s':34}{up[0]:12.1f}{up[1]:12.1f}"
          f"   ratio {up[0] / up[1]:.2f} (goal >= {GOAL_THROUGHPUT}): "
          f"{verdict(up[0] >= GOAL_THROUGHPUT * up[1])}")
    print(f"{'new connections/s (4 workers)':34}{rate[0]:12.0f}{rate[1]:12.0f}"
          f"   ratio {rate[0] / rate[1]:.2f} (goal >= {GOAL_CONNECTIONS}): "
          f"{verdict(rate[0] >= GOAL_CONNECTIONS * rate[1])}")
    print(f"{'connect + first echo ms':34}{first[0]:12.3f}{first[1]:12.3f}"
          f"   added {first[0] - first[1]:+.3f} ms (goal <= {GOAL_ADDED_RTT_MS}): "
          f"{verdict(first[0] - first[1] <= GOAL_ADDED_RTT_MS)}")
    print(f"{'echo on an open connection ms':34}{echo[0]:12.3f}{echo[1]:12.3f}"
          f"   added {echo[0] - echo[1]:+.3f} ms (goal <= {GOAL_ADDED_RTT_MS}): "
          f"{verdict(echo[0] - echo[1] <= GOAL_ADDED_RTT_MS)}")
    print(f"{'kvt resident KiB (now / peak)':34}{memory['VmRSS']:12d}{memory['VmHWM']:12d}"
          f"   peak {memory['VmHWM'] / 1024:.1f} MiB (goal <= {GOAL_RSS_KIB // 1024} MiB): "
          f"{verdict(memory['VmHWM'] <= GOAL_RSS_KIB)}")
    print(f"{'kvt CPU s per GB carried':34}down {down_cpu.per_gigabyte():.2f}, "
          f"up {up_cpu.per_gigabyte():.2f}, both {both_cpu:.2f} (the tunnel's bulk rounds)")
    if core_rss is not None:
        print(f"{'core (v2ray) resident KiB':34}{core_rss:12d}")
    print("raw (tunnel/SOCKS per round): bulk MB/s "
          + " ".join(f"{t:.0f}/{s:.0f}" for t, s in zip(bulk_t, bulk_s))
          + " | upload MB/s " + " ".join(f"{t:.0f}/{s:.0f}" for t, s in zip(up_t, up_s))
          + " | conn/s " + " ".join(f"{t['per_second']:.0f}/{s['per_second']:.0f}"
                                    for t, s in zip(rate_t, rate_s))
          + " | failed or stalled (> 3 s) connections "
          + " ".join(f"{t['errors'] + r['stalled']}/{s['errors'] + q['stalled']}"
                     for t, s, r, q in zip(rate_t, rate_s, rtt_t, rtt_s)))
    return 0


def interrupted(signum, frame):
    raise KeyboardInterrupt


if __name__ == "__main__":
    # So that the namespaces go however the run is stopped.
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    try:
        sys.exit(main())
    except subprocess.TimeoutExpired as exc:
        sys.exit(f"tunnel bench: timed out: {exc}")
