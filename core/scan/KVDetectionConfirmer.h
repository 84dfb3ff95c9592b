#pragma once
// Settles the detections a scan's output leaves open: each candidate file is
// put to the engine on its own, beside the running scan, and reported only
// when the engine finds it infected. Candidates are gathered into batches (one
// engine run, or one daemon request a file, for many), go through our own
// clamd when one answers, and are each asked about once per scan. A stop ends
// the check in hand at once and leaves the rest unchecked.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/scan/KVScanOutputParser.h"
#include "platform/process/ChildProcess.h"

namespace korvane::core {

class KVDetectionConfirmer {
 public:
  struct Settings {
    std::string program;  // the engine's clamscan or clamdscan
    bool programIsClamdscan = false;
    std::vector<std::string> options;        // put before the files
    std::optional<std::string> clamdSocket;  // our own clamd, which answered
  };
  struct Tally {
    std::size_t asked = 0;      // files the engine answered for
    std::size_t confirmed = 0;  // of those, found infected
    std::size_t unchecked = 0;  // left when a stop came
  };
  // onConfirmed gets "P: NAME FOUND" on the confirmer's thread; onFirstBatch
  // is told once, when the first check begins.
  KVDetectionConfirmer(Settings settings, std::function<void(const std::string& line)> onConfirmed,
                       std::function<void()> onFirstBatch = {});
  ~KVDetectionConfirmer();  // stops
  KVDetectionConfirmer(const KVDetectionConfirmer&) = delete;
  KVDetectionConfirmer& operator=(const KVDetectionConfirmer&) = delete;

  void add(std::vector<KVScanOutputParser::Candidate> candidates);  // any thread
  void finish();  // waits until everything added has been checked, or a stop came
  void stop();    // any thread; ends the running check at once
  void kill();    // the same with SIGKILL, for a check that ignored the stop
  Tally tally() const;

 private:
  void work();
  void check(std::vector<KVScanOutputParser::Candidate> batch);
  void checkWithEngine(const std::vector<KVScanOutputParser::Candidate>& batch);
  void answered(std::size_t count);
  void confirmed(const KVScanOutputParser::Candidate& candidate, const std::string& infection);
  void setRunning(process::ChildProcess* child);

  const Settings settings_;
  const std::function<void(const std::string&)> onConfirmed_;
  const std::function<void()> onFirstBatch_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KVScanOutputParser::Candidate> pending_;
  std::unordered_set<std::string> seen_;
  bool inputEnded_ = false;
  bool busy_ = false;
  Tally tally_;
  process::ChildProcess* running_ = nullptr;  // under mutex_
  std::atomic<bool> stopped_{false};
  bool clamdFailed_ = false;  // the confirmer's thread only
  std::thread thread_;
};

}  // namespace korvane::core
