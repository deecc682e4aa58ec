#!/usr/bin/env python3
"""Kestro VPN reference service: the service API on loopback, for development
and for the client's tests. See README.md beside this file."""
import argparse
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kestro_ref.config import (DEFAULT_PATH, ConfigError, is_ip_literal,  # noqa: E402
                               is_line_server_host, is_loopback, load_config)


def line_server(text):
    host, sep, port = text.rpartition(":")
    if not sep or not port.isdigit() or not 0 < int(port) < 65536:
        raise argparse.ArgumentTypeError("expected HOST:PORT")
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    if not is_line_server_host(host):
        raise argparse.ArgumentTypeError(
            f"{host} is neither a loopback nor a test network address")
    return host, int(port)


def dns_server(text):
    if not is_ip_literal(text):
        raise argparse.ArgumentTypeError(f"{text} is not an IP address")
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", default=DEFAULT_PATH,
                        help="build configuration file (default: %(default)s)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="loopback address to listen on (default: %(default)s)")
    parser.add_argument("--port", type=int, default=5087,
                        help="port, 0 picks a free one (default: %(default)s)")
    parser.add_argument("--state-dir", help="folder for state.json, the mailbox and the "
                        "request log (default: a new temporary folder)")
    parser.add_argument("--encrypt", action="store_true",
                        help="encrypt the payload of successful answers")
    parser.add_argument("--line-server", type=line_server, default=("127.0.0.1", 10086),
                        metavar="HOST:PORT",
                        help="vmess server that lineConnect points at (default: "
                             "127.0.0.1:10086; a test network address is accepted "
                             "too)")
    parser.add_argument("--dns", type=dns_server, action="append", default=[],
                        metavar="IP", help="add a \"dns\" section with this server to the "
                        "handed-out configurations (repeatable; default: none)")
    parser.add_argument("--quiet", action="store_true", help="no access log on stderr")
    args = parser.parse_args(argv)

    if not is_loopback(args.host):
        parser.error(f"--host {args.host} is not a loopback address (127.0.0.0/8)")
    try:
        config = load_config(args.config)
    except ConfigError as exc:
        parser.error(str(exc))
    # Imported only now, so that refused command lines answer quickly.
    from kestro_ref.server import create_server
    from kestro_ref.service import DEMO_EMAIL, DEMO_PASSWORD

    # Without --state-dir the state lives only as long as this run.
    scratch = None if args.state_dir else tempfile.mkdtemp(prefix="kestro-refservice-")
    try:
        server = create_server(config, args.host, args.port, args.state_dir or scratch,
                               args.encrypt, args.line_server, args.quiet, args.dns)
    except OSError as exc:
        print(f"cannot listen on {args.host}:{args.port}: {exc.strerror}", file=sys.stderr)
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
        return 2

    service = server.service
    # The first line is what test harnesses wait for.
    print(f"listening on {server.base_url}", flush=True)
    print(f"demo account: {DEMO_EMAIL} / {DEMO_PASSWORD}", flush=True)
    print(f"state dir: {service.state_dir}", flush=True)
    print(f"mailbox: {service.mailbox_dir}", flush=True)
    print(f"request log: {server.request_log.path}", flush=True)
    print(f"payload encryption: {'on' if service.settings['encrypt'] else 'off'}", flush=True)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.misbehaviour.release_hanging()
        server.server_close()
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
