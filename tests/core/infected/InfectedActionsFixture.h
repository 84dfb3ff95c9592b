#pragma once
// Real files in a temporary folder, a quarantine folder beside them, a fixed
// clock at 14:05:09, scripted alerts and recorded beeps and console lines.
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/infected/InfectedFileActions.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"

namespace korvane::test {

class RecordingFeedback : public core::InfectedActionFeedback {
 public:
  int beeps = 0;
  std::vector<std::string> lines;
  void beep() override { ++beeps; }
  void explain(const std::string& text) override { lines.push_back(text); }
};

class InfectedActionsFixture : public ::testing::Test {
 protected:
  InfectedActionsFixture();

  // The actions with this fixture's doubles and the given policy (main application's by default).
  void usePolicy(const core::InfectedListPolicy& policy);
  // Writes a file and records its detection; answers its row.
  std::size_t detect(const std::string& path, const std::string& contents = "infected contents");

  const core::InfectedFileRecord& record(std::size_t row) const { return list.at(row); }
  static std::tm at(int hour, int minute, int second);

  TempDir temp;
  ScopedEnv dataHome{"XDG_DATA_HOME", temp / "data"};
  std::string quarantine = temp / "Quarantine";
  std::optional<std::string> quarantineLocation = quarantine;
  std::tm clock = at(14, 5, 9);
  std::set<std::string> mailPaths;
  std::map<std::string, plist::Value> preferences;
  int saves = 0;
  prefs::CommitError saveError;                                    // what the program's save answers
  core::FileWorkRunner runFileWork;                                // none: moves run inline
  std::function<fs::TrashResult(const std::string&)> moveToTrash;  // none: the freedesktop Trash
  core::InfectedList list;
  RecordingFeedback feedback;
  ScriptedAlerts alerts;
  std::unique_ptr<core::InfectedFileActions> actions;
};

// Everything inside a folder, by name (for "nothing else was left there"),
// except a quarantine folder's records folder.
std::vector<std::string> namesIn(const std::string& folder);

}  // namespace korvane::test
