/*
 * Turns callbacks into one list of text events and searches it by prefix. An event from a foreign
 * thread is still stored, but it sets a flag that stays set.
 */
#include "tests/core/controller/ScriptedDelegate.h"

#include <algorithm>

namespace korvane::test {

void ScriptedDelegate::record(std::string event) {
  if (!loop_.isLoopThread()) offLoopThread = true;
  events.push_back(std::move(event));
}

std::size_t ScriptedDelegate::count(const std::string& prefix) const {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

std::string ScriptedDelegate::first(const std::string& prefix) const {
  for (const auto& e : events) {
    if (e.rfind(prefix, 0) == 0) return e;
  }
  return "";
}

}  // namespace korvane::test
