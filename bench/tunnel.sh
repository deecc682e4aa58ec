#!/usr/bin/env bash
# The tunnel program against the core's own SOCKS port, in network namespaces
# (as root): download and upload throughput, connection rate, added round
# trip, kvt's memory and CPU per gigabyte; or, with --soak, kvt under N
# minutes of mixed traffic (memory, descriptors, CPU per gigabyte).
#   bench/tunnel.sh [KVT] [--megabytes N] [--rounds N] [--seconds N]
#   bench/tunnel.sh [KVT] --soak [--minutes N]
# KVT defaults to $KVT, else build/dev's kvt, else one built elsewhere under
# build/ (a sanitizer's build gives figures of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kvt=${KVT:-}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then kvt=$1; shift; fi
if [ -z "$kvt" ] && [ -x "$root/build/dev/bin/kvt" ]; then kvt=$root/build/dev/bin/kvt; fi
if [ -z "$kvt" ]; then
  kvt=$(find "$root/build" -name kvt -type f -perm -u+x 2>/dev/null | head -n 1)
fi
[ -n "$kvt" ] || { echo "tunnel bench: no kvt built (give its path)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "tunnel bench: needs root" >&2; exit 2; }
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
driver=tunnel_bench.py
args=()
for arg in "$@"; do
  if [ "$arg" = --soak ]; then driver=tunnel_soak.py; else args+=("$arg"); fi
done
exec python3 "$root/bench/$driver" "$kvt" ${args[@]+"${args[@]}"}
