#pragma once
// The system's process table, read from /proc.
#include "platform/process/ProcessEntry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvane::process {

class ProcessTable {
 public:
  // Every process, in ascending pid order. Processes that end while the table
  // is read are left out.
  static std::vector<ProcessEntry> snapshot();

  // One process, read from /proc alone (never from the files it names); none
  // when no such process runs.
  static std::optional<ProcessEntry> entry(pid_t pid);
  // True when no process pid runs: none is there, or it has exited and waits
  // to be reaped (a zombie).
  static bool hasExited(pid_t pid);

  // Calls visit with each process's executable path (never an empty one) until
  // it answers true; true when it did. Reads only what the path needs, so it is
  // cheap enough to poll.
  static bool anyExecutablePath(const std::function<bool(const std::string& path)>& visit);

  // True when some process's executable path contains needle. Reading each exe
  // link costs the kernel several microseconds, so a large table is read by a
  // few threads at once; the answer is the same as a walk on one thread.
  static bool anyExecutablePathContains(std::string_view needle);
};

}  // namespace korvane::process
