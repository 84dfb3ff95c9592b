#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program from the build tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
if [[ -x "$build/bin/korvane" ]]; then
  exec "$build/bin/korvane" "$@"
fi
echo "The main program is not built yet; the status panel is: $build/bin/korvane-latest" >&2
[[ -x "$build/bin/korvane-latest" ]] && exec "$build/bin/korvane-latest" "$@"
exit 1
