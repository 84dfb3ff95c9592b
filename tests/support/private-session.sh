#!/bin/bash
# Runs a command on a private session bus with a runtime folder of its own.
# Without one, the accessibility bus of every end-to-end test that runs at the
# same time would share one socket folder (~/.cache/at-spi) and a test's
# registry could fail to start.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/korvane-runtime-XXXXXX") || exit 1
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
dbus-run-session -- "$@"
status=$?
rm -rf "$runtime"
exit "$status"
