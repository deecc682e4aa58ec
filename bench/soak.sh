#!/usr/bin/env bash
# Soak of the real client: connects, line switches while connected and
# sign-ins against the reference service, sampling the client's descriptors,
# memory, child processes and threads from outside; fails on growth and on
# anything left behind (see bench/soak.py).
#   bench/soak.sh [PATH/TO/kestro] [--connects N] [--switches N] [--signins N] [--every N]
# The counts default to SOAK_CONNECTS, SOAK_SWITCHES, SOAK_SIGNINS (500, 200,
# 100), the sampling interval to SOAK_SAMPLE_EVERY (50). The binary defaults
# to build/dev/bin/kestro.
#
# It needs the fixed ports of the reference service (5087), the line server
# (10086) and the core (10808, 10809). Run as root, it gives itself a network
# namespace of its own, so it never meets another run's service or core;
# otherwise the caller must keep those ports free, and it refuses to start
# while one is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=$root/build/dev/bin/kestro
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  binary=$1
  shift
fi
binary=$(realpath "$binary")

if [ "$(id -u)" = 0 ] && [ -z "${KESTRO_SOAK_NAMESPACE:-}" ]; then
  export KESTRO_SOAK_NAMESPACE=1
  exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$binary" "$@"
fi
for port in 5087 10086 10808 10809; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "soak: port $port is taken; stop what holds it, or run as root" >&2
    exit 2
  fi
done
exec "$root/tests/desktop/session.sh" "$binary" "$root/bench/soak.py" "$@"
