#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh          debug build, warnings as errors
#   scripts/test.sh asan     the same under AddressSanitizer + UBSan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-dev}

started=$SECONDS
"$root/scripts/install-deps.sh"
echo "== packages: $((SECONDS - started)) s"
cd "$root"
started=$SECONDS
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
echo "== build ($preset): $((SECONDS - started)) s"

if [ "$preset" = asan ]; then
  # Leak checking stays off: coroutines still suspended at exit (a request that
  # never got its answer in a test) are reported as leaks by design.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
# The development proxy core that install-deps.sh unpacked.
export PATH="$root/.deps/v2ray/usr/bin:$PATH"
"$root/scripts/with-session.sh" \
  ctest --test-dir "$root/build/$preset" --output-on-failure --parallel 2
