#include "tests/desktop/FakeCommands.h"

#include <cstdlib>

namespace korvane::test {

FakeCommands::FakeCommands()
    : log_(folder_ / "calls.log"),
      path_("PATH", folder_.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {}

void FakeCommands::add(const std::string& name, int exitCode) {
  // One record per call: name, arguments and a final newline field, each ended
  // by NUL, in one printf so that calls running at the same time never interleave.
  writeFile(folder_ / name,
            "#!/bin/sh\nprintf '%s\\0' \"" + name + "\" \"$@\" '\n' >> '" + log_ + "'\nexit " +
                std::to_string(exitCode) + "\n",
            0755);
}

std::vector<std::vector<std::string>> FakeCommands::calls() const {
  std::vector<std::vector<std::string>> result;
  if (!exists(log_)) return result;
  std::string text = readFile(log_);
  std::vector<std::string> current;
  std::string field;
  for (char c : text) {
    if (c != '\0') {
      field.push_back(c);
    } else if (field == "\n") {
      result.push_back(current);
      current.clear();
      field.clear();
    } else {
      current.push_back(field);
      field.clear();
    }
  }
  return result;
}

}  // namespace korvane::test
