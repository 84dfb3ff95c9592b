#include "tests/desktop/FakeCommands.h"

#include <cstdlib>

namespace korvane::test {

FakeCommands::FakeCommands()
    : log_(folder_ / "calls.log"),
      path_("PATH", folder_.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {}

void FakeCommands::add(const std::string& name, int exitCode) {
  // One record per call: name, arguments, each ended by NUL, then a newline.
  writeFile(folder_ / name,
            "#!/bin/sh\n{ printf '%s\\0' \"" + name + "\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; echo; } >> '" +
                log_ + "'\nexit " + std::to_string(exitCode) + "\n",
            0755);
}

std::vector<std::vector<std::string>> FakeCommands::calls() const {
  std::vector<std::vector<std::string>> result;
  if (!exists(log_)) return result;
  std::string text = readFile(log_);
  std::vector<std::string> current;
  std::string field;
  for (char c : text) {
    if (c == '\0') {
      current.push_back(field);
      field.clear();
    } else if (c == '\n' && field.empty()) {
      result.push_back(current);
      current.clear();
    } else {
      field.push_back(c);
    }
  }
  return result;
}

}  // namespace korvane::test
