#pragma once
// The korvane command line, read before any window exists: "--help" and "-h"
// ask for the usage text, "--version" for the version line, "--" ends the
// options, Qt's own options pass to Qt, and every other argument is a path or
// a URL to hand over. An argument beginning with "-" before "--" that is none
// of these is an error: taking it for a file name would scan "./--help".
#include <string>
#include <vector>

namespace korvane::app {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  std::string error;  // for Error: what was wrong, in one line

  // arguments: argv[1..], as given.
  static CommandLine read(const std::vector<std::string>& arguments);

  static constexpr int kUsageErrorStatus = 2;
};

}  // namespace korvane::app
