#pragma once
// Asks a clamd about one file through its local socket, handing it the open
// file itself ("FILDES"): the daemon scans exactly that file, whatever its name
// holds, and may run as another user.
#include <atomic>
#include <chrono>
#include <string>

namespace korvane::core {

struct ClamdVerdict {
  // Failed: no answer (no daemon, no reply in time, stopped); Refused: the
  // daemon answered with an error for this file.
  enum class Kind { Clean, Infected, Failed, Refused };
  Kind kind = Kind::Failed;
  std::string infection;  // the engine's name for what it found, when infected
  std::string reason;     // why it failed
};

// A file that is no regular file (any more) is clean: there is nothing of it
// to report. Gives up (Failed) after limit without an answer, and at once when
// stop becomes true.
ClamdVerdict checkFileWithClamd(const std::string& socketPath, const std::string& path, const std::atomic<bool>& stop,
                                std::chrono::milliseconds limit);

}  // namespace korvane::core
