#!/bin/bash
# Runs a command on a private session bus with a runtime folder of its own.
# Without one, the accessibility bus of every end-to-end test that runs at the
# same time would share one socket folder (~/.cache/at-spi) and a test's
# registry could fail to start.
#
# Whatever the session left behind (an accessibility bus launcher that missed
# the bus's end, a daemon a program under test forgot) is ended afterwards: a
# process left holding the test's output would keep the test runner waiting.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/korvane-runtime-XXXXXX") || exit 1
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
dbus-run-session -- "$@"
status=$?

left_behind() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" ]] && continue
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "XDG_RUNTIME_DIR=$runtime"; then echo "$pid"; fi
  done
}
pids=$(left_behind)
if [[ -n $pids ]]; then
  kill -TERM $pids 2>/dev/null
  for _ in $(seq 50); do
    pids=$(left_behind)
    [[ -z $pids ]] && break
    sleep 0.1
  done
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
fi
rm -rf "$runtime"
exit "$status"
