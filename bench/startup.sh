#!/usr/bin/env bash
# Start-up against the toolkit's floor: the client and a bare Qt Widgets window
# of the same size, started alternately the same way under one Xvfb, on a
# release build. Prints each median (process start to first painted window,
# peak resident memory, resident memory after 5 idle seconds, idle wake-ups in
# those 5 s), the client's ratios to the floor, and the client's start-up
# spans from its median run. A third program, the "essentials" window
# (bench/essentials_window.cpp), is the floor plus what any build of the
# client carries (its linked libraries, text in its fonts, one request); its
# ratio to the floor shows how much of the client's is left to its own code.
#   bench/startup.sh            RUNS=9 bench/startup.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
"$root/scripts/install-deps.sh" >/dev/null
cd "$root"
cmake --preset release >/dev/null
flock /tmp/kestro-build.lock \
  cmake --build --preset release --target kestro_startup_bench kestro_bare_window \
  kestro_essentials_window >/dev/null
client="$root/build/release/bin/kestro_startup_bench"
bare="$root/build/release/bin/kestro_bare_window"
essentials="$root/build/release/bin/kestro_essentials_window"

# A reachable service, as a user would have: otherwise the start-up token
# refresh fails and its message bar animates through the idle window.
svc=""
if ! curl -sf -o /dev/null http://127.0.0.1:5087/generate_204; then
  python3 "$root/refservice/kestro_refservice.py" --host 127.0.0.1 --port 5087 --quiet >/dev/null 2>&1 &
  svc=$!
  for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:5087/generate_204 && break; sleep 0.1; done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "$svc" ] || kill "$svc" 2>/dev/null || true' EXIT

# A home of its own, kept for the whole run: the first, uncounted start
# writes the settings a returning user has, and nothing the developer has
# stored (another service host, a sign-in) changes what is measured.
export HOME="$work/home"
mkdir -p "$HOME"

# One display and one session bus for every run, so neither program pays for
# starting them and both meet the same warm caches.
cat >"$work/runs.sh" <<'INNER'
set -euo pipefail
client=$1 bare=$2 runs=$3 work=$4 essentials=$5
# One run of each first, not counted: the page cache and the font cache are
# then as warm for the first counted run as for the last.
"$bare" "$(date +%s%N)" >/dev/null
"$essentials" "$(date +%s%N)" >/dev/null 2>&1 || true
"$client" "$(date +%s%N)" >/dev/null 2>&1 || true
for i in $(seq "$runs"); do
  "$bare" "$(date +%s%N)" >"$work/bare.$i" 2>"$work/barespans.$i"
  "$client" "$(date +%s%N)" >"$work/client.$i" 2>"$work/spans.$i"
  "$essentials" "$(date +%s%N)" >"$work/essentials.$i" 2>/dev/null
done
INNER
xvfb-run -a -s '-screen 0 1280x800x24' "$root/scripts/with-session.sh" \
  bash "$work/runs.sh" "$client" "$bare" "$runs" "$work" "$essentials"

figure() { grep -h "^$2 " "$work"/$1.* | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf 'runs: %s of each, alternating\n' "$runs"
printf '%-32s %10s %10s %7s %11s %7s\n' "" client floor ratio essentials ratio
for key in first_window_ms peak_rss_mb idle_rss_mb idle_wakeups_in_5s; do
  c=$(figure client "$key"); b=$(figure bare "$key"); e=$(figure essentials "$key")
  r="-" re="-"
  if [ "$(awk -v b="$b" 'BEGIN {print (b > 0)}')" = 1 ]; then
    r=$(ratio "$c" "$b") re=$(ratio "$e" "$b")
  fi
  printf '%-32s %10s %10s %7s %11s %7s\n' "$key" "$c" "$b" "$r" "$e" "$re"
done
# The spans of the run whose first window is the median one.
median_run=$(for i in $(seq "$runs"); do echo "$(awk '/^first_window_ms/ {print $2}' "$work/client.$i") $i"; done \
  | sort -n | awk '{a[NR]=$2} END {print a[int((NR+1)/2)]}')
echo "start-up spans of the median run (ms from process start):"
grep -h '^span ' "$work/spans.$median_run" | sed 's/^span /  /' || echo "  (none recorded)"
echo "the floor's median run:"
bare_median=$(for i in $(seq "$runs"); do echo "$(awk '/^first_window_ms/ {print $2}' "$work/bare.$i") $i"; done \
  | sort -n | awk '{a[NR]=$2} END {print a[int((NR+1)/2)]}')
grep -h '^span ' "$work/barespans.$bare_median" | sed 's/^span /  /'
