#!/usr/bin/env bash
# Configures and builds the suite into build/ (or $KORVANE_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_WERROR=ON ${KORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
