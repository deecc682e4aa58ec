#!/usr/bin/env bash
# Renders every page in the five languages to PNG files (default: ./screenshots).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-screenshots}")
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev --target kestro_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$root/scripts/with-session.sh" "$root/build/dev/bin/kestro_screenshots" "$out"
