#!/usr/bin/env bash
# Builds the release configuration and prints every benchmark's figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestro_api_bench kestro_connect_bench kestro_deploy_bench \
  kestro_startup_bench >/dev/null
bin="$root/build/release/bin"
echo "== API layer"
"$root/scripts/with-session.sh" "$bin/kestro_api_bench"
echo "== Connecting"
# The real core takes the fixed ports 10808/10809: as root in a network
# namespace of its own, so nothing else on the machine is in its way.
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
netns=()
[ "$(id -u)" = 0 ] && netns=(unshare -n bash -c 'ip link set lo up; exec "$@"' _)
"${netns[@]}" "$root/scripts/with-session.sh" "$bin/kestro_connect_bench" | grep -v '^core\|^restart\|^connect'
echo "== Deploying the core files"
"$bin/kestro_deploy_bench"
echo "== Start-up"
"$root/bench/startup.sh"
