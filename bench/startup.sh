#!/usr/bin/env bash
# Start-up benchmark: process start to first shown window, and peak memory,
# over several runs of a release build under Xvfb. Prints the median.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestro_startup_bench >/dev/null
bin="$root/build/release/bin/kestro_startup_bench"

# A reachable service, as a user would have: otherwise the start-up token
# refresh fails and its message bar animates through the idle window.
svc=""
if ! curl -sf -o /dev/null http://127.0.0.1:5087/generate_204; then
  python3 "$root/refservice/kestro_refservice.py" --host 127.0.0.1 --port 5087 --quiet >/dev/null 2>&1 &
  svc=$!
  trap 'kill $svc 2>/dev/null || true' EXIT
  for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:5087/generate_204 && break; sleep 0.1; done
fi

out=$(mktemp)
for _ in $(seq "$runs"); do
  xvfb-run -a -s '-screen 0 1280x800x24' "$root/scripts/with-session.sh" \
    bash -c '"$1" "$(date +%s%N)"' bash "$bin" | grep -E '^(first_window_ms|peak_rss_mb|idle_rss_mb|idle_wakeups_in_5s)' >>"$out"
done
median() { grep "^$1 " "$out" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "runs: $runs"
echo "start to first window (median): $(median first_window_ms) ms"
echo "peak resident memory (median):  $(median peak_rss_mb) MB"
echo "idle memory, home shown (median): $(median idle_rss_mb) MB"
echo "idle wake-ups in 5 s (median):  $(median idle_wakeups_in_5s)"
rm -f "$out"
