#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvi (arguments go to it, e.g. a folder to open).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target Orvi OrviMulti
exec "$top/build/bin/Orvi" "$@"
