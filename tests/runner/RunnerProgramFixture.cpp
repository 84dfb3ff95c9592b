/*
 * Builds a temporary folder tree and starts the runner programs in it, with environment variables
 * pointing their settings, state and captured system log into that tree. Tests write preferences
 * first, then call runProgram(), then read back the log lines, the fake opener's record or the
 * shared domain. The fixture clears nothing between runs, so within one test preferences stay set
 * and recorded opener calls add up.
 */
#include "tests/runner/RunnerProgramFixture.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/base/Identifiers.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/process/ChildProcess.h"

namespace korvane::runner::test {

using ::korvane::test::makeFolder;
using ::korvane::test::readFile;
using ::korvane::test::writeFile;

RunnerProgramFixture::RunnerProgramFixture() {
  // logsFolder() is not made here, so a test that needs a log before the run has to create that
  // folder itself.
  for (const char* sub : {"config", "state", "data", "runtime", "fakebin", "work"}) makeFolder(dir / sub);
}

namespace {
std::shared_ptr<prefs::DomainStore> storeOf(const std::string& configHome) {
  return prefs::DomainStore::atFolder(configHome + "/korvane");
}
}  // namespace

void RunnerProgramFixture::setShared(const std::vector<std::pair<std::string, std::optional<plist::Value>>>& values) {
  prefs::UserDefaults shared(identifiers::kApp, storeOf(configHome()));
  for (const auto& [key, value] : values) shared.set(key, value);
  // ASSERT_EQ returns from this helper only: after a failed write the test is marked as failed,
  // but the caller carries on.
  ASSERT_EQ(shared.synchronize(), std::nullopt);
}

std::optional<plist::Value> RunnerProgramFixture::readShared(const std::string& key) const {
  return prefs::UserDefaults(identifiers::kApp, storeOf(configHome())).object(key);
}

std::string RunnerProgramFixture::sharedDomainFile() const {
  return storeOf(configHome())->pathOfDomain(identifiers::kApp);
}

void RunnerProgramFixture::schedule(const std::vector<std::string>& paths) {
  plist::Array entries;
  for (const std::string& path : paths) {
    entries.push_back(plist::Dictionary{{"schedulePaths", path}, {"scheduleName", "entry"}});
  }
  // Replaces the whole list, so a second call in one test drops the entries of the first.
  setShared({{"ScheduledScans", plist::Value(entries)}});
}

int RunnerProgramFixture::runProgram(const std::string& program, const std::vector<std::string>& args) {
  process::SpawnOptions options;
  options.workingDirectory = dir / "work";
  const char* path = std::getenv("PATH");
  // The / binds tighter than the +, so each folder path is complete before NAME= is put in front
  // of it.
  options.environment = {"XDG_CONFIG_HOME=" + configHome(),
                         "XDG_STATE_HOME=" + dir / "state",
                         "XDG_DATA_HOME=" + dir / "data",
                         "XDG_RUNTIME_DIR=" + dir / "runtime",
                         "KORVANE_SYSLOG_CAPTURE=" + dir / "syslog.txt",
                         "PATH=" + fakeBin() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
  options.environment.insert(options.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  auto completed = process::runToEnd(std::string(KORVANE_TEST_LIBEXEC_DIR) + "/" + program, args, options);
  // A failed start returns before childOutput is set, so that member then still holds the text of
  // an earlier run.
  if (!completed) return -1;
  childOutput = completed->output + completed->error;
  return completed->status.exited() ? completed->status.code : -1;
}

std::vector<std::string> RunnerProgramFixture::logLines() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(dir / "syslog.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void RunnerProgramFixture::installFakeOpener(int exitStatus) {
  // One line is appended per argument. Installing the script again changes the exit status but
  // keeps the lines already recorded.
  writeFile(fakeBin() + "/xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + fakeBin() + "/xdg-open.args'\nexit " +
                std::to_string(exitStatus) + "\n",
            0755);
}

std::string RunnerProgramFixture::fakeOpenerCalls() const { return readFile(fakeBin() + "/xdg-open.args"); }

bool isRecentDate(const std::optional<plist::Value>& value) {
  if (!value || !value->is<plist::Date>()) return false;
  // Tolerates a date up to one second ahead of the clock. One 299 seconds old still passes, one
  // 300 seconds old does not.
  const double age = plist::Date::now().sinceReferenceDate - value->get<plist::Date>()->sinceReferenceDate;
  return age >= -1 && age < 300;
}

}  // namespace korvane::runner::test
