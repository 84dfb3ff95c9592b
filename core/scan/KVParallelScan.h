#pragma once
// The scanner's job when a clamd runs for it: the scan spread over every core
// (platform/clamd/ParallelClamdScan) with the very files, exclusions, log and
// reports of a clamscan scan. The exclusions are the clamscan options the
// same settings would give, applied by our own walk; detections name paths of
// our own, so nothing needs checking again.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/KVScannerDelegate.h"
#include "core/scan/ScanLog.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::clamd {
class ParallelClamdScan;
}

namespace korvane::core {

class KVParallelScan {
 public:
  struct Context {
    KVScannerDelegate& delegate;
    RunLoop& mainLoop;
    ScanLog& log;
    bool wantsUpdates = false;
    // Hands the running scan to whoever pauses and stops it (none once it ended).
    std::function<void(std::shared_ptr<clamd::ParallelClamdScan>)> publish;
    // Every line the scan prints, as clamscan would print it.
    std::function<void(std::string_view line, int kind)> printed;  // kind: a ParallelClamdScan::Line
    // Why clamd could not be used (it went away or never answered).
    std::function<void(const std::string& problem)> engineFailed;
  };

  // Sessions on clamd for a machine of this many processors.
  static unsigned sessionsFor(unsigned processors);

  // The user's extra engine options that a scan through clamd can honour:
  // none of the options that change what is scanned or what is done with it
  // has a counterpart there. Answers why not, or nothing when it can.
  static std::optional<std::string> optionsWithoutCounterpart(const std::vector<std::string>& extraArguments);

  // Runs the scan of items (absolute) through the clamd at socket and answers
  // how it ended, as clamscan would have (0, 1, 2; stopped when asked).
  static process::ExitStatus run(const std::vector<std::string>& items, const std::string& socket,
                                 const std::string& headerDate, Context context);
};

}  // namespace korvane::core
