/*
 * Holds the longer members of the scripted doubles, which count recorded calls, pass a
 * notification to its observers and note what was opened or launched.
 */
#include "tests/monitor/SentryDoubles.h"

#include <algorithm>

namespace korvane::test {

std::size_t ScriptedCore::count(const std::string& call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

void ScriptedNotifications::deliver(const std::string& name, const std::string& sender) {
  auto it = observers.find(name);
  // A name nobody observes is dropped without a trace.
  if (it == observers.end()) return;
  const auto heard = it->second;  // an observer may remove every observer
  for (const auto& observer : heard) observer(name, sender);
}

void ScriptedWorkspace::openFile(const std::string& path, Done done) {
  opened.push_back(path);
  // Runs before openFile() returns and reports success even for a path that does not exist.
  if (done) done(true, {});
}

void ScriptedWorkspace::openUrl(const std::string& url, Done done) {
  opened.push_back(url);
  if (done) done(true, {});
}

bool ScriptedWorkspace::launchSuiteProgram(const std::string& executableName, const std::vector<std::string>&) {
  launched.push_back(executableName);
  return launchSucceeds;
}

}  // namespace korvane::test
