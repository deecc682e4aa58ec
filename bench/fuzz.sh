#!/usr/bin/env bash
# Fuzzes one reader of outside bytes for a while and prints what it did:
#   bench/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET names a target of tests/fuzz (api_response or fuzz_api_response);
# extra options go to libFuzzer, e.g. -runs=10000000 to stop earlier.
#
# Builds the "fuzz" preset's binary for it under the shared build lock, then
# runs it at nice 19 with tests/fuzz/corpus/TARGET/ as a read-only seed and
# build/fuzz/corpus/TARGET/ as the scratch corpus that keeps what it learns
# between runs. The full log is build/fuzz/logs/TARGET.log. On a crash, a
# broken invariant, a leak or a time-out it exits non-zero and names the file
# holding the input (under build/fuzz/findings/TARGET/; inputs libFuzzer
# found slow are listed there too, without failing the run); reproduce with
#   build/fuzz/bin/fuzz_TARGET FILE
set -euo pipefail
usage="usage: bench/fuzz.sh TARGET SECONDS [libFuzzer options...]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
name=${1#fuzz_}
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seeds=tests/fuzz/corpus/$name
[ -d "$seeds" ] || { echo "no target '$name': $seeds does not exist" >&2; exit 2; }

flock /tmp/kestro-build.lock bash -c \
  "cmake --preset fuzz >/dev/null && cmake --build build/fuzz --target fuzz_$name >/dev/null"

scratch=build/fuzz/corpus/$name
findings=build/fuzz/findings/$name
log=build/fuzz/logs/$name.log
mkdir -p "$scratch" "$findings" "$(dirname "$log")"
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT

status=0
start=$(date +%s.%N)
# The first folder receives what the run finds new; the seeds stay untouched.
# ASan records the stack of every allocation; for these readers, which
# allocate a small text per JSON value, storing those stacks took a third to
# a half of the run. The fault's own stack is always whole, and the input
# replayed by hand (above) shows where its memory came from.
ASAN_OPTIONS=malloc_context_size=1:${ASAN_OPTIONS:-} \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
  nice -n 19 "build/fuzz/bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$scratch" "$seeds" >"$log" 2>&1 || status=$?
end=$(date +%s.%N)

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
executions=$(stat number_of_executed_units)
elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
# A slow input is only reported: at nice 19 on a busy machine a run can stall
# for minutes in the middle of an input that takes milliseconds; replaying the
# file tells whether the input itself is slow.
found=$(find "$findings" -type f -newer "$marker" ! -name 'slow-unit-*' | sort)
slow=$(find "$findings" -type f -newer "$marker" -name 'slow-unit-*' | sort)
echo "target:      fuzz_$name"
echo "executions:  ${executions:-?}"
echo "seconds:     $elapsed"
echo "exec/s:      $(stat average_exec_per_sec)"
echo "new inputs:  $(stat new_units_added) (scratch corpus: $(find "$scratch" -type f | wc -l) files)"
echo "findings:    $(printf '%s' "$found" | grep -c . || true)"
grep -E '^Done [0-9]+ runs' "$log" | tail -1 || true
for file in $slow; do echo "slow input (replay to check): $file"; done
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
  echo "--- the run failed (libFuzzer exit $status); its end:"
  grep -E 'ERROR|broken invariant|SUMMARY|Test unit written|runtime error' "$log" | head -20 || true
  for file in $found; do echo "input: $file"; done
  echo "full log: $log"
  exit 1
fi
