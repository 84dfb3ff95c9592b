#pragma once
// "Add or remove folders": the list is edited in the main application, so
// start it, wait (without blocking, at most kPatience) until it owns its name
// on the session bus, and ask it to open its preferences on the monitor's pane.
#include <chrono>
#include <functional>

#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"
#include "monitor/logic/lifecycle/SentryProgram.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class PrefsHandOff {
 public:
  static constexpr std::chrono::seconds kPatience{30};
  static constexpr std::chrono::milliseconds kPollInterval{250};
  static constexpr const char* kSender = "KorvaneSentry";

  PrefsHandOff(RunLoop& loop, desktop::Workspace& workspace, desktop::DistributedNotifications& notifications,
               desktop::SystemFeedback& feedback, SentryProgram& program);
  ~PrefsHandOff();

  // done runs once the request was posted or given up (true when posted).
  void addRemoveFolders(std::function<void(bool posted)> done = {});
  bool waiting() const { return timer_ != 0; }

 private:
  void poll();
  void finish(bool posted);

  RunLoop& loop_;
  desktop::Workspace& workspace_;
  desktop::DistributedNotifications& notifications_;
  desktop::SystemFeedback& feedback_;
  SentryProgram& program_;
  RunLoop::TimerId timer_ = 0;
  int pollsLeft_ = 0;
  std::function<void(bool)> done_;
};

}  // namespace korvane::monitor
