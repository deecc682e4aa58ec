#!/usr/bin/env bash
# Runs a command the way a desktop session would see it: a private D-Bus
# session bus with an unlocked secret service (gnome-keyring) and dconf.
# Used for the test suite, which needs a real keychain and real gsettings.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
# A runtime folder of its own too: the client keeps its instance socket and
# the running core's pid file there, and a test must never meet (or end) the
# core of a client the developer is running.
export XDG_RUNTIME_DIR=$(mktemp -d /tmp/kestro-runtime.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
# A keyring of its own: an existing login keyring with another password would
# stay locked, and tests must never touch a developer's real secrets.
keyring_home=$(mktemp -d /tmp/kestro-keyring.XXXXXX)
trap 'rm -rf "$keyring_home" "$XDG_RUNTIME_DIR"' EXIT
dbus-run-session -- bash -c '
  echo -n "kestro-test" | XDG_DATA_HOME="$0" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  exec "$@"
' "$keyring_home" "$@"
