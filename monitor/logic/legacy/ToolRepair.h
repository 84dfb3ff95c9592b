#pragma once
// Makes the fallback watcher's tool fit to run (ToolPermissions), asking an
// administrator through pkexec (found on $PATH) when only root can repair it.
// pkexec waits while its password dialog is open, so it runs on a worker of
// our own and the answer comes back on the run loop's thread; that thread
// only shows the question before it.
//
// Made, used and destroyed on the loop's thread. Destroying it ends a pkexec
// still waiting for its password; the answer is then never delivered.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ports/Alerts.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::monitor {

class ToolRepair {
 public:
  // The path to run the tool from, or nothing when it may not run.
  using Done = std::function<void(std::optional<std::string> runnable)>;
  // Asked on the loop's thread before an administrator's password is; true: go on.
  using Confirm = std::function<bool()>;

  ToolRepair(RunLoop& loop, Confirm confirm);
  // The question "AUTH_PROMPT" with "CONTINUE" and "CANCEL": only "CONTINUE" goes on.
  static Confirm askingWith(desktop::Alerts& alerts);
  ~ToolRepair();
  ToolRepair(const ToolRepair&) = delete;
  ToolRepair& operator=(const ToolRepair&) = delete;

  // done runs on the loop's thread: at once when no administrator is needed.
  void ensure(const std::string& tool, Done done);

 private:
  struct Privileged;

  Confirm confirm_;
  std::shared_ptr<Privileged> privileged_;
  threads::SerialWorker worker_;
};

}  // namespace korvane::monitor
