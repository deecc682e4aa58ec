#!/usr/bin/env bash
# Idle wake-ups on every page, signed out, signed in, connected and
# disconnected, on a release build against the reference service, a line
# server and the real core. Prints one line per page and state and the worst.
# Needs the service's fixed port: as root it takes a network of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --inside ]; then
  "$root/scripts/install-deps.sh" >/dev/null
  cd "$root"
  cmake --preset release >/dev/null
  flock /tmp/kestro-build.lock cmake --build --preset release --target kestro_idle_bench >/dev/null
  if [ "$(id -u)" = 0 ]; then
    exec unshare -n bash -c 'ip link set lo up; exec "$0" --inside' "$0"
  fi
  exec "$0" --inside
fi
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
export HOME=$(mktemp -d /tmp/kestro-idle-home.XXXXXX)
trap 'rm -rf "$HOME"' EXIT
xvfb-run -a -s '-screen 0 1280x800x24' "$root/scripts/with-session.sh" \
  "$root/build/release/bin/kestro_idle_bench" 2> >(grep -v dbus-daemon >&2) | grep '^idle_'
