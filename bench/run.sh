#!/usr/bin/env bash
# Builds the release configuration and prints every benchmark's figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestro_api_bench kestro_connect_bench kestro_startup_bench >/dev/null
bin="$root/build/release/bin"
echo "== API layer"
"$root/scripts/with-session.sh" "$bin/kestro_api_bench"
echo "== Connecting"
"$root/scripts/with-session.sh" "$bin/kestro_connect_bench" | grep -v '^core\|^restart\|^connect'
echo "== Start-up"
"$root/bench/startup.sh"
