#!/usr/bin/env bash
# The tunnel program against the core's own SOCKS port, in network namespaces
# (as root): throughput, connection rate, added round trip, kvt's memory.
#   bench/tunnel.sh [KVT] [--megabytes N] [--rounds N] [--seconds N]
# KVT defaults to $KVT, else the kvt built under build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kvt=${KVT:-}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then kvt=$1; shift; fi
if [ -z "$kvt" ]; then
  kvt=$(find "$root/build" -name kvt -type f -perm -u+x 2>/dev/null | head -n 1)
fi
[ -n "$kvt" ] || { echo "tunnel bench: no kvt built (give its path)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "tunnel bench: needs root" >&2; exit 2; }
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
exec python3 "$root/bench/tunnel_bench.py" "$kvt" "$@"
