#pragma once
// Runs one program to its end. The runner's children share its standard
// input; for run() also its output and error, and only the exit status comes
// back. scan() reads what the engine prints into its report (and passes it on
// to the runner's own output and error, where it went before).
#include <optional>
#include <string>
#include <vector>

#include "platform/base/EngineReport.h"
#include "platform/process/ChildProcess.h"

namespace korvane::runner {

struct LaunchOutcome {
  std::optional<process::ExitStatus> status;  // none: the program could not be started
  std::string error;                          // why not, when it could not

  bool started() const { return status.has_value(); }
  bool exitedWith(int code) const { return status && status->exited() && status->code == code; }
};

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  virtual LaunchOutcome run(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual LaunchOutcome scan(const std::string& program, const std::vector<std::string>& args,
                             outcome::EngineReport& report) = 0;
};

}  // namespace korvane::runner
