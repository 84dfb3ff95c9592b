#pragma once
// Runs a system tool (systemctl, crontab) from an argument vector, never a
// shell, and waits for it at most a given time: a tool that hangs (a service
// manager that stops answering) is sent SIGTERM when its time is up, or at
// once when its owner gives up on it (the program quits). Blocks its caller,
// so it belongs on a worker thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ExitStatus.h"

namespace korvane::app {

struct CommandBounds {
  std::chrono::milliseconds limit{20000};
  // Set by the owner when nothing more should run; a running tool is stopped.
  std::shared_ptr<const std::atomic<bool>> abandoned;

  bool isAbandoned() const { return abandoned && *abandoned; }
};

struct CommandOutcome {
  std::optional<std::string> startError;  // it never ran
  process::ExitStatus status;
  bool timedOut = false;
  bool abandoned = false;  // not run, or stopped, because its owner gave up: nothing to report
  std::string output;
  std::string error;

  bool succeeded() const { return !startError && !timedOut && status.exited() && status.code == 0; }
  // One line for the system log: "systemctl --user enable --now X: REASON".
  std::string failureText(const std::vector<std::string>& command) const;
};

CommandOutcome runBounded(const std::string& program, const std::vector<std::string>& args,
                          const CommandBounds& bounds);

}  // namespace korvane::app
