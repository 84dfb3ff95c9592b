#pragma once
// Whether the program file a process runs has been replaced on disk since it
// started, as a package upgrade does (the new file is renamed over the old,
// which the running process keeps until it ends). The program can then offer
// a relaunch into the new version.
//
//   if (selfupdate::InstalledProgram::replacedOnDisk()) offerRelaunch();
//   selfupdate::ReplacementWatch watch(runLoop, std::chrono::minutes(1), [this] { offerRelaunch(); });
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace korvane::selfupdate {

class InstalledProgram {
 public:
  // Our own process, or another of ours by its id. A few system calls; cheap
  // enough for a timer on the main thread. False when it cannot be told.
  static bool replacedOnDisk();
  static bool replacedOnDisk(pid_t pid);
};

// Asks every interval and calls replaced once, the first time the answer is yes.
class ReplacementWatch {
 public:
  ReplacementWatch(RunLoop& loop, std::chrono::milliseconds interval, std::function<void()> replaced, pid_t pid = 0);
  ~ReplacementWatch();
  ReplacementWatch(const ReplacementWatch&) = delete;
  ReplacementWatch& operator=(const ReplacementWatch&) = delete;

 private:
  RunLoop& loop_;
  RunLoop::TimerId timer_ = 0;
};

}  // namespace korvane::selfupdate
