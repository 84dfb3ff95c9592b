#pragma once
// Hands a file to the user's default application through xdg-open, the way
// both the schedule runner and the status panel need it: by argument vector,
// in a session of its own, with every standard stream on /dev/null, so that
// nothing it leaves running holds a job's terminal or output pipe. The caller
// learns the verdict by polling, never by blocking on the opener.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace korvane::opener {

// xdg-open's generic fallback runs the application in the foreground and ends
// only when the user closes it: an opener still running after this long is
// taken as having opened the file.
inline constexpr std::chrono::milliseconds kVerdictWait{5000};

struct Started {
  pid_t pid = 0;      // 0 when nothing started
  std::string error;  // why not
};

// Starts the first xdg-open on $PATH (absolute folders only) with argument.
Started start(const std::string& argument);

// How an opener ended, once it has (and it is then reaped): true when it
// exited with status 0. None while it still runs. An opener that is no longer
// ours to wait for counts as having opened.
std::optional<bool> verdictIfEnded(pid_t pid, int* exitCode = nullptr);

}  // namespace korvane::opener
