/*
 * Builds the InfectedFileActions under test around the fixture's own state, so a test steers it by
 * changing members and reads the results from them. The constructor makes the quarantine folder
 * and installs the main application's policy; usePolicy() can be called again to replace the
 * actions. detect() then supplies a real file with a recorded row.
 */
#include "tests/core/infected/InfectedActionsFixture.h"

#include "core/infected/QuarantineRecordFiles.h"

#include <dirent.h>

#include <algorithm>

namespace korvane::test {

InfectedActionsFixture::InfectedActionsFixture() {
  makeFolder(quarantine);
  usePolicy(core::InfectedListPolicy::mainApplication());
}

void InfectedActionsFixture::usePolicy(const core::InfectedListPolicy& policy) {
  core::InfectedActionsEnvironment environment;
  environment.policy = policy;
  environment.alerts = &alerts;
  environment.feedback = &feedback;
  // This and the lambdas below look at the fixture's members when called, so later changes to them
  // take effect at once.
  environment.looksLikeMail = [this](const std::string& path) { return mailPaths.count(path) > 0; };
  environment.quarantineLocation = [this] { return quarantineLocation; };
  environment.localTime = [this] { return clock; };
  environment.readPreference = [this](const std::string& key) -> std::optional<plist::Value> {
    const auto found = preferences.find(key);
    if (found == preferences.end()) return std::nullopt;
    return found->second;
  };
  environment.setPreference = [this](std::optional<plist::Value> value, const std::string& key) {
    // No value means that the key is removed, so a later read answers nothing.
    if (value)
      preferences[key] = *value;
    else
      preferences.erase(key);
  };
  environment.savePrefs = [this]() -> prefs::CommitError {
    // Counts attempts, including those answered with an error.
    ++saves;
    return saveError;
  };
  // These two are copied here, so a test must set them before calling usePolicy() for them to be
  // used.
  environment.runFileWork = runFileWork;
  environment.moveToTrash = moveToTrash;
  actions = std::make_unique<core::InfectedFileActions>(list, std::move(environment));
}

std::size_t InfectedActionsFixture::detect(const std::string& path, const std::string& contents) {
  writeFile(path, contents);
  const auto row = actions->recordDetection(path, "Korvane.Test.Signature");
  // An ASSERT can't be used in a function that returns a value. After a failure the row falls back
  // to 0.
  EXPECT_TRUE(row.has_value()) << path;
  return row.value_or(0);
}

std::tm InfectedActionsFixture::at(int hour, int minute, int second) {
  // The date fields stay zero; just the time of day is set.
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that can't be opened gives an empty list, the same as an empty one.
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != core::QuarantineRecordFiles::kFolderName) names.push_back(name);
    }
    closedir(listing);
  }
  // readdir promises no order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::test
