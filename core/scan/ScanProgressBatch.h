#pragma once
// A scan's progress lines gathered on the scanner's thread and handed to the
// main thread at most once an interval: the latest line and how many lines
// came since the last hand-over. A line a file is far more than a screen can
// show, and one main-thread task per line cost the program more processor
// time than everything else it does during a scan.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runloop/RunLoop.h"

namespace korvane::core {

class ScanProgressBatch : public std::enable_shared_from_this<ScanProgressBatch> {
 public:
  // Runs on the main thread with the newest line and the number of lines it stands for.
  using Deliver = std::function<void(const std::string& latest, std::size_t lines)>;

  static std::shared_ptr<ScanProgressBatch> make(RunLoop& mainLoop, std::chrono::milliseconds interval,
                                                 Deliver deliver);

  // Any thread: one progress line.
  void add(std::string_view line);
  // Any thread: waits on the main thread until what was added so far has been
  // delivered, so it arrives before whatever the caller posts next.
  void flush();

 private:
  ScanProgressBatch(RunLoop& mainLoop, std::chrono::milliseconds interval, Deliver deliver);
  void deliverPending();  // main thread

  RunLoop& mainLoop_;
  const std::chrono::milliseconds interval_;
  const Deliver deliver_;
  std::mutex mutex_;
  std::string latest_;
  std::size_t lines_ = 0;
  bool timerRunning_ = false;
};

}  // namespace korvane::core
