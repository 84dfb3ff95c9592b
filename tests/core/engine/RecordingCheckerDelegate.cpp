/*
 * Condenses the recorded calls into forms that tests can compare, each method working on the copy
 * calls() makes under the lock.
 */
#include "tests/core/engine/RecordingCheckerDelegate.h"

namespace korvane::test {

std::vector<std::string> RecordingCheckerDelegate::summary() const {
  std::vector<std::string> names;
  for (const auto& call : calls()) names.push_back(call.argument.empty() ? call.name : call.name + ":" + call.argument);
  return names;
}

bool RecordingCheckerDelegate::has(const std::string& name) const {
  for (const auto& call : calls())
    if (call.name == name) return true;
  return false;
}

std::size_t RecordingCheckerDelegate::reportCount() const {
  std::size_t count = 0;
  // rfind from position 0 can match only at the start, so this skips names beginning with "set".
  for (const auto& call : calls())
    if (call.name.rfind("set", 0) != 0) ++count;
  return count;
}

}  // namespace korvane::test
