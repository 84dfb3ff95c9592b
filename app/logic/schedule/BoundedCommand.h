#pragma once
// Runs a system tool (systemctl, crontab) from an argument vector, never a
// shell, and waits for it at most a given time: a tool that hangs (a service
// manager that stops answering) is sent SIGTERM when its time is up. Blocks
// its caller, so it belongs on a worker thread.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ExitStatus.h"

namespace korvane::app {

struct CommandOutcome {
  std::optional<std::string> startError;  // it never ran
  process::ExitStatus status;
  bool timedOut = false;
  std::string output;
  std::string error;

  bool succeeded() const { return !startError && !timedOut && status.exited() && status.code == 0; }
  // One line for the system log: "systemctl --user enable --now X: REASON".
  std::string failureText(const std::vector<std::string>& command) const;
};

CommandOutcome runBounded(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit);

}  // namespace korvane::app
