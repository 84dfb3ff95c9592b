#pragma once
// Stand-ins for outside commands (xdg-open, xdg-mime, ...): small scripts in a
// folder put first on PATH that record their arguments, one per line, in a log.
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace korvane::test {

class FakeCommands {
 public:
  FakeCommands();
  // name exits with exitCode after recording "name ARG..." (fields ended by NUL bytes).
  void add(const std::string& name, int exitCode = 0);
  // Every recorded call: the command's name followed by its arguments.
  std::vector<std::vector<std::string>> calls() const;

 private:
  TempDir folder_;
  std::string log_;
  ScopedEnv path_;
};

}  // namespace korvane::test
