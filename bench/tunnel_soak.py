#!/usr/bin/env python3
"""The tunnel program kvt under minutes of mixed traffic, in the network
namespaces of tests/tunnel/netns: bulk downloads and uploads, thousands of
short connections, UDP echoes on a kept and on fresh sockets, and DNS
queries to the lab's resolver, over IPv4 and IPv6, each at a bounded rate.
Prints kvt's resident memory and descriptors at the start, every minute and
at the end, its CPU time per gigabyte carried, its resident growth against
the goal, and whether its descriptors come back to the start once the
traffic ends.

Usage (as root): tunnel_soak.py KVT [--minutes N]"""
import argparse
import json
import os
import selectors
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tunnel", "netns"))

import netlab  # noqa: E402
from netlab import DNS4, ECHO_PORT, WEB4, WEB6, ZONE_NAME  # noqa: E402
from tunnel_bench import SINK_PORT, TRAFFIC, cpu_seconds, start_sink, verdict  # noqa: E402

GOAL_GROWTH_KIB = 1024
# What a descriptor may outlive the traffic by: kvt sweeps a UDP
# association a minute after its last datagram.
GOAL_FDS_BACK_SECONDS = 60
# How long to keep looking after the goal, so that a miss says by how much.
FDS_WATCH_SECONDS = 90


def sample(pid):
    """kvt's resident and peak resident KiB and its open descriptors."""
    values = {}
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(value.split()[0])
    values["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    return values


def core_rss(pid):
    try:
        with open(f"/proc/{pid}/status") as handle:
            return next(int(line.split()[1]) for line in handle if line.startswith("VmRSS:"))
    except (OSError, StopIteration, TypeError):
        return 0


def row(label, state, core, traffic=None):
    line = f"{label:>8}{state['VmRSS']:10d}{state['fds']:6d}{core:10d}"
    if traffic:
        failed = sum(traffic["failed"].values())
        line += (f"{traffic['bytes'] / 1e9:9.2f}{traffic['connections']:9d}"
                 f"{traffic['udp_echoes']:8d}{traffic['dns_answers']:8d}{failed:8d}")
    print(line, flush=True)


def fds_back(pid, start_fds):
    """Seconds until kvt holds no more descriptors than at the start, or
    None when it still does after FDS_WATCH_SECONDS; and the last count."""
    began = time.monotonic()
    while True:
        count = sample(pid)["fds"]
        if count <= start_fds:
            return time.monotonic() - began, count
        if time.monotonic() - began > FDS_WATCH_SECONDS:
            return None, count
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kvt")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--bulk-mb-per-s", type=float, default=25)
    parser.add_argument("--connections-per-s", type=float, default=40)
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("tunnel soak: needs root (network namespaces, a TUN adapter)")
    v2ray_dir = netlab.find_v2ray_dir()
    if v2ray_dir is None or netlab.missing_tools():
        raise SystemExit("tunnel soak: needs v2ray (scripts/install-deps.sh) and "
                         + ", ".join(netlab.missing_tools() or ["ip", "nft"]))
    seconds = args.minutes * 60
    config = {"hosts": [WEB4, WEB6], "echo_port": ECHO_PORT, "sink_port": SINK_PORT,
              "bulk_megabytes": 25, "bulk_mb_per_s": args.bulk_mb_per_s,
              "connections_per_s": args.connections_per_s,
              "udp_per_s": 10, "udp_new_sockets_per_s": 2,
              "dns_per_s": 5, "dns_server": DNS4, "dns_name": ZONE_NAME,
              "dns_answers": {"A": [WEB4], "AAAA": [WEB6]}, "report_seconds": 60}

    lab = netlab.Lab(os.path.abspath(args.kvt), v2ray_dir).up()
    try:
        start_sink(lab)
        kvt = lab.start_kvt()
        print(f"== Tunnel (kvt) soak, {args.minutes:g} min of mixed traffic: bulk "
              f"{args.bulk_mb_per_s:g} MB/s at most, {args.connections_per_s:g} short "
              f"connections/s, {config['udp_per_s']} UDP echoes/s, {config['dns_per_s']} "
              f"DNS queries/s; IPv4 and IPv6; {os.cpu_count()} cores, {args.kvt}")
        print(f"{'minute':>8}{'kvt KiB':>10}{'fds':>6}{'core KiB':>10}{'GB':>9}"
              f"{'conns':>9}{'udp':>8}{'dns':>8}{'failed':>8}")
        start = sample(kvt.pid)
        start_cpu = cpu_seconds(kvt.pid)
        row("start", start, core_rss(kvt.core))

        argv = lab.client_argv(sys.executable, TRAFFIC, "mix", str(seconds), json.dumps(config))
        load = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        lab.processes.append(load)
        # The load ends itself; this only bounds the wait should it hang.
        give_up = time.monotonic() + seconds + 90
        minutes, last = [], None
        with selectors.DefaultSelector() as selector:
            selector.register(load.stdout, selectors.EVENT_READ)
            while time.monotonic() < give_up:
                if not selector.select(max(0.0, give_up - time.monotonic())):
                    break
                line = load.stdout.readline()
                if not line:
                    break
                last = json.loads(line)
                state = sample(kvt.pid)
                if last.get("done"):
                    break
                minutes.append(state)
                row(f"{last['seconds'] / 60:.0f}", state, core_rss(kvt.core), last)
        if load.poll() is None:
            load.kill()
        load.wait(10)
        if last is None or not last.get("done"):
            raise SystemExit("tunnel soak: the traffic did not finish")
        end = state
        end_cpu = cpu_seconds(kvt.pid)
        row("end", end, core_rss(kvt.core), last)
        back_after, fds_now = fds_back(kvt.pid, start["fds"])
        settled = sample(kvt.pid)
        alive = kvt.alive() and kvt.core_alive()
        kvt.stop()
    finally:
        lab.close()

    growth = end["VmRSS"] - start["VmRSS"]
    print(f"kvt resident KiB: start {start['VmRSS']}, end {end['VmRSS']}, "
          f"{FDS_WATCH_SECONDS if back_after is None else round(back_after)} s later "
          f"{settled['VmRSS']}, peak {end['VmHWM']}")
    print(f"kvt resident growth {growth:+d} KiB (goal <= {GOAL_GROWTH_KIB} KiB): "
          f"{verdict(growth <= GOAL_GROWTH_KIB)}"
          + (f"; since minute 1 {end['VmRSS'] - minutes[0]['VmRSS']:+d} KiB"
             if minutes else ""))
    gigabytes = last["bytes"] / 1e9
    print(f"kvt CPU s per GB carried: {(end_cpu - start_cpu) / gigabytes:.2f} "
          f"({end_cpu - start_cpu:.1f} s for {gigabytes:.2f} GB)")
    if back_after is None:
        fds_line = f"still {fds_now} {FDS_WATCH_SECONDS} s after the end"
    else:
        fds_line = f"back to {fds_now} after {back_after:.1f} s"
    print(f"kvt descriptors: start {start['fds']}, end {end['fds']}, {fds_line} "
          f"(goal <= {GOAL_FDS_BACK_SECONDS} s): "
          f"{verdict(back_after is not None and back_after <= GOAL_FDS_BACK_SECONDS)}")
    print(f"traffic: {last['downloads']} downloads, {last['uploads']} uploads, "
          f"{last['connections']} short connections, {last['udp_echoes']} UDP echoes "
          f"({last['udp_sockets']} fresh sockets), {last['dns_answers']} DNS answers; failed "
          + (", ".join(f"{kind} {count}" for kind, count in sorted(last["failed"].items()))
             or "none")
          + (f"; {last['stuck_workers']} workers stuck" if last["stuck_workers"] else "")
          + ("" if alive else "; kvt or its core ENDED during the soak"))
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
        sys.exit(f"tunnel soak: timed out: {exc}")
