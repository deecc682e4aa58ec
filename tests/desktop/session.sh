#!/usr/bin/env bash
# The desktop a whole-app driver needs: the real client binary on an X
# display (Xvfb) with a window manager (openbox), the accessibility bus and a
# private session bus with keyring and dconf. Runs a Python driver in it.
#   tests/desktop/session.sh PATH/TO/kestro DRIVER.py [driver arguments]
# The driver finds the binary in KESTRO_BINARY, the checkout in
# KESTRO_SOURCE_DIR and the shared helpers (harness.py) on its PYTHONPATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export KESTRO_BINARY=$(realpath "$1")
driver=$(realpath "$2")
shift 2
export KESTRO_SOURCE_DIR="$root"
export PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}"
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
# A home of its own: the desktop settings (dconf) and the client's settings
# live under it, and the developer's own must never be touched.
export HOME=$(mktemp -d /tmp/kestro-desktop-home.XXXXXX)
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
trap 'rm -rf "$HOME"' EXIT
"$root/scripts/with-session.sh" \
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    # Kept running: a window manager that went away would turn every later
    # close request into a failure that says nothing about the client.
    ( while :; do openbox >/dev/null 2>&1; sleep 0.2; done ) &
    for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    # pyatspi is packaged for the system interpreter only.
    /usr/bin/python3 -u "$0" "$@"
    status=$?
    kill $(jobs -p) 2>/dev/null || true
    exit $status' "$driver" "$@"
