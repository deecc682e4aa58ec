#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset dev >/dev/null
cmake --build --preset dev --target kestro
exec "$root/build/dev/bin/kestro"
