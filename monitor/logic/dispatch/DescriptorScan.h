#pragma once
// Scans items whose paths are longer than the engine's programs can open
// (fs::kLongestKernelPath): each is opened a piece at a time and handed to our
// clamd as the open file itself, so its length does not matter. Runs off the
// loop's thread; what it found and what it could not have answered come back
// on it, and each answer is written to the scan log as clamdscan writes it.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scan/EngineAnswers.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::monitor {

class DescriptorScan {
 public:
  struct Result {
    core::ScanAnswers answers;
    std::vector<std::pair<std::string, std::string>> detections;  // path, the engine's name for what it found
  };
  static constexpr std::chrono::milliseconds kAnswerWithin{60000};  // for one file

  explicit DescriptorScan(RunLoop& loop);
  ~DescriptorScan();
  DescriptorScan(const DescriptorScan&) = delete;
  DescriptorScan& operator=(const DescriptorScan&) = delete;

  // No socket: nothing can be answered.
  void scan(std::vector<std::string> items, std::optional<std::string> socket, std::string scanLog,
            std::function<void(Result)> done);
  void stop();
  // Stops and no longer waits for the scan in hand (its file may never open):
  // its answer is dropped.
  void abandon();
  bool running() const { return running_; }

 private:
  RunLoop& loop_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  bool running_ = false;
  std::unique_ptr<threads::SerialWorker> worker_;
};

}  // namespace korvane::monitor
