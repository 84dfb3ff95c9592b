#pragma once
#include "runner/ProgramLauncher.h"

namespace korvane::runner {

// The real launcher: an argument vector, no shell, inherited standard streams
// (a scan's output and error read on the way).
class ChildProgramLauncher : public ProgramLauncher {
 public:
  LaunchOutcome run(const std::string& program, const std::vector<std::string>& args) override;
  LaunchOutcome scan(const std::string& program, const std::vector<std::string>& args,
                     outcome::EngineReport& report) override;
};

}  // namespace korvane::runner
