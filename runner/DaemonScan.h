#pragma once
// A scheduled scan of one path spread over every core through the clamd of the
// engine in use, when one is already serving (the monitor's or the main
// application's; the runner starts none): the same files as the clamscan
// command line would scan (its exclusions applied by our own walk), the lines
// clamscan would write appended to the scan log, and the outcome decided by the
// engine report. None when no daemon answers or clamscan must run (mail left
// unread, which clamd cannot be told).
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ScanOutcome.h"

namespace korvane::runner {

class DaemonScan {
 public:
  // The clamd socket of the engine at prefix, when its daemon answers now.
  static std::optional<std::string> servingSocket(const std::string& prefix);

  // clamscanArguments: what the clamscan run would get, the path last.
  static std::optional<outcome::ScanOutcome> run(const std::string& socket, const std::string& path,
                                                 const std::vector<std::string>& clamscanArguments,
                                                 const std::string& logPath);
};

}  // namespace korvane::runner
