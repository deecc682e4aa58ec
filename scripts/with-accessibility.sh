#!/usr/bin/env bash
# Runs a widget test with Qt's accessibility switched on. The offscreen
# platform has no accessibility at all (every event is dropped before a test
# could see it), so the test gets a virtual X display, the xcb platform and a
# private accessibility bus, which is what switches Qt's on.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
exec "$(dirname "$0")/with-session.sh" bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  trap "kill $launcher 2>/dev/null || true" EXIT
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
' bash "$@"
