#pragma once
#include "runner/ProgramLauncher.h"

namespace korvane::runner {

// The real launcher: an argument vector, no shell, inherited standard streams.
class ChildProgramLauncher : public ProgramLauncher {
 public:
  LaunchOutcome run(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace korvane::runner
