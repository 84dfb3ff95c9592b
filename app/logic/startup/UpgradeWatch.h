#pragma once
// Notices that the program's executable has been replaced on disk while it
// runs (the package manager upgraded it): the kernel then names the running
// image "PATH (deleted)". Looked at every half minute on the run loop (one
// readlink, no file is read); the callback runs once.
#include <functional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace korvane::app {

class UpgradeWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{30000};
  static constexpr const char* kDeletedSuffix = " (deleted)";

  // selfLink: the link naming the running executable (a parameter for tests).
  UpgradeWatch(RunLoop& mainThread, std::function<void()> replaced, std::string selfLink = "/proc/self/exe");
  ~UpgradeWatch();
  UpgradeWatch(const UpgradeWatch&) = delete;
  UpgradeWatch& operator=(const UpgradeWatch&) = delete;

  // Looks now; true once the executable was found replaced.
  bool check();

  // The path the program is to be started from again: the link's target without
  // the kernel's " (deleted)".
  static std::string currentExecutable(const std::string& selfLink = "/proc/self/exe");

 private:
  RunLoop& mainThread_;
  std::function<void()> replaced_;
  std::string selfLink_;
  RunLoop::TimerId timer_ = 0;
  bool noticed_ = false;
};

}  // namespace korvane::app
