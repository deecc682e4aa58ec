#!/usr/bin/env bash
# Start-up benchmark: process start to first shown window, and peak memory,
# over several runs of a release build under Xvfb. Prints the median.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestro_startup_bench >/dev/null
bin="$root/build/release/bin/kestro_startup_bench"

out=$(mktemp)
for _ in $(seq "$runs"); do
  xvfb-run -a -s '-screen 0 1280x800x24' "$root/scripts/with-session.sh" \
    bash -c '"$1" "$(date +%s%N)"' bash "$bin" | grep -E '^(first_window_ms|peak_rss_mb)' >>"$out"
done
median() { grep "^$1 " "$out" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "runs: $runs"
echo "start to first window (median): $(median first_window_ms) ms"
echo "peak resident memory (median):  $(median peak_rss_mb) MB"
rm -f "$out"
