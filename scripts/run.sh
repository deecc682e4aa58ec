#!/usr/bin/env bash
# Installs what is missing, builds the client, starts the local reference
# service with a line server behind it, and runs the client against them.
# Sign in with demo@kestro.test / demo1234.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev --target kestro

# The development proxy core (assets/core/linux/kvp) runs Debian's v2ray.
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
state="$root/.deps/refservice-state"
mkdir -p "$state"
pids=()
cleanup() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

python3 refservice/kestro_refservice.py --host 127.0.0.1 --port 5087 --state-dir "$state" \
  --line-server 127.0.0.1:10086 --quiet >"$state/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  curl -sf -o /dev/null http://127.0.0.1:5087/generate_204 && break
  sleep 0.1
done
# The far end of every line: a v2ray that takes the tunnel and goes direct.
curl -sf http://127.0.0.1:5087/dev/line-server-config | v2ray -config stdin: \
  >"$state/line-server.log" 2>&1 &
pids+=($!)

echo "reference service on http://127.0.0.1:5087 (logs in $state); demo account demo@kestro.test / demo1234"
"$root/build/dev/bin/kestro"
