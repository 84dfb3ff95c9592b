#pragma once
// The header a scheduled scan appends to the scan log before each path.
#include <string>

namespace korvane::runner {

class ScanLogHeader {
 public:
  // Two line feeds, 79 hyphens, a line feed, "<date> Scheduled scan of: <path>",
  // and no line feed after it: the engine's own log lines follow directly.
  static std::string text(const std::string& dateText, const std::string& path);

  // Appends bytes to an existing file; a file that does not exist is neither
  // created nor reported (the engine creates the log itself). True when written.
  static bool appendToExisting(const std::string& logPath, const std::string& bytes);
};

}  // namespace korvane::runner
