#!/usr/bin/env bash
# Runs the whole-app desktop tests: the real client binary in the desktop
# session.sh provides, with the reference service and a line server.
#   tests/desktop/run.sh PATH/TO/kestro [unittest arguments, e.g. -k sigkill]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$1
shift
exec "$here/session.sh" "$binary" "$here/test_desktop.py" "$@"
