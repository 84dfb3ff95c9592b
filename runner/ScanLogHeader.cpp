#include "runner/ScanLogHeader.h"

#include "platform/logs/LogAppender.h"

namespace korvane::runner {

std::string ScanLogHeader::text(const std::string& dateText, const std::string& path) {
  return "\n\n" + std::string(79, '-') + "\n" + dateText + " Scheduled scan of: " + path;
}

bool ScanLogHeader::appendToExisting(const std::string& logPath, const std::string& bytes) {
  // A regular file only, never waited on (a FIFO in the log's place cannot
  // hang the runner), and never lost to a rotation of the log meanwhile.
  logs::LogAppender log;
  return !log.open(logPath) && log.append(bytes);
}

}  // namespace korvane::runner
