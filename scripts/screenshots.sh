#!/usr/bin/env bash
# Renders every page in the five languages to PNG files (default: ./screenshots):
# signed out, then signed in to the local reference service (account, a
# notice opened, the referral dialog, devices). Uses 127.0.0.1:5087.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-screenshots}")
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev --target kestro_screenshots >/dev/null

state=$(mktemp -d /tmp/kestro-screenshots.XXXXXX)
service=""
cleanup() { [ -z "$service" ] || kill "$service" 2>/dev/null || true; rm -rf "$state"; }
trap cleanup EXIT
python3 refservice/kestro_refservice.py --host 127.0.0.1 --port 5087 --state-dir "$state" \
  --quiet >"$state/service.log" 2>&1 &
service=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null http://127.0.0.1:5087/generate_204 && break
  sleep 0.1
done

QT_QPA_PLATFORM=offscreen "$root/scripts/with-session.sh" "$root/build/dev/bin/kestro_screenshots" "$out"
