#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program korvane from the build tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exec "$build/bin/korvane" "$@"
