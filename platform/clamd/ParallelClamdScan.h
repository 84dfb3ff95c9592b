#pragma once
// A scan through a running clamd spread over several sessions at once: our
// own walk (ScanWalk, with clamscan's exclusions) hands files to workers, each
// of which opens a file and passes its descriptor on its own connection. What
// is printed is what clamscan -rv prints for the same tree ("Scanning PATH",
// "PATH: OK", "PATH: NAME FOUND", the summary), so the scan log reads the
// same and the lines name paths of ours, never text from clamd about names.
//
// Pausing stops handing out files (those being scanned finish); stopping ends
// the walk and every session, and clamd is told nothing more. A clamd that
// dies or stops answering ends the scan with failure() set.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clamd/ClamscanExclusions.h"

namespace korvane::clamd {

class ClamdConnection;

class ParallelClamdScan {
 public:
  // Warning: what clamscan prints on its standard error (an item that is not there).
  enum class Line { Scanning, Clean, Found, Problem, Warning, Note, Summary };
  // Called from the workers and the walk one at a time, never at once.
  using LineHandler = std::function<void(Line kind, std::string_view line)>;

  struct Settings {
    std::string socketPath;
    std::vector<std::string> items;  // absolute paths
    ClamscanExclusions exclusions;
    unsigned sessions = 1;
    // A file's reply may take clamd's MaxScanTime; after this the daemon counts as gone.
    std::chrono::milliseconds replyLimit{std::chrono::minutes(3)};
    std::string engineVersion;  // for the summary ("1.4.6"); none leaves the line out
    bool summary = true;
  };

  struct Tally {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;  // scanned, with a reply
    std::uint64_t infected = 0;
    std::uint64_t errors = 0;
    std::uint64_t bytes = 0;
  };

  ParallelClamdScan(Settings settings, LineHandler onLine);
  ~ParallelClamdScan();
  ParallelClamdScan(const ParallelClamdScan&) = delete;
  ParallelClamdScan& operator=(const ParallelClamdScan&) = delete;

  // Runs the whole scan on the calling thread and its workers; answers
  // clamscan's exit status for it (0 clean, 1 infected, 2 errors only).
  int run();

  void setPaused(bool paused);  // any thread
  void stop();                  // any thread
  bool stopped() const { return stop_; }

  Tally tally() const;
  // Why the scan ended early without a stop: clamd went away or never answered.
  std::optional<std::string> failure() const;

 private:
  struct Work {
    std::string path;
    bool given = false;
  };
  bool handOut(Work work);  // the walk's side; false once stopped
  void workerLoop();
  void scanOne(const Work& work, std::optional<ClamdConnection>& connection);
  void print(Line kind, std::string_view line);
  void fail(const std::string& why);

  Settings settings_;
  LineHandler onLine_;
  std::mutex printMutex_;
  std::chrono::steady_clock::time_point started_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Work> queue_;  // a bounded hand-over from the walk to the workers
  bool walkDone_ = false;
  bool paused_ = false;
  std::atomic<bool> stop_{false};
  std::optional<std::string> failure_;
  std::vector<ClamdConnection*> open_;  // to interrupt on stop
  Tally tally_;
};

}  // namespace korvane::clamd
