#pragma once
// Runs tickrun or tickrun-iso as a child process in a private world: its own
// XDG folders, a system-log capture file, a bin folder put first on PATH for
// fake desktop tools, and the shared preferences domain written and read
// through the real store.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "tests/support/TempDir.h"

namespace korvane::runner::test {

class RunnerProgramFixture : public ::testing::Test {
 protected:
  RunnerProgramFixture();

  std::string configHome() const { return dir / "config"; }
  std::string logsFolder() const { return dir / "state/korvane"; }
  std::string scanLog() const { return logsFolder() + "/korvane-scan.log"; }
  std::string fakeBin() const { return dir / "fakebin"; }

  // Sets keys in the shared domain (a none value removes the key).
  void setShared(const std::vector<std::pair<std::string, std::optional<plist::Value>>>& values);
  std::optional<plist::Value> readShared(const std::string& key) const;
  std::string sharedDomainFile() const;

  // ScheduledScans holding one entry per path.
  void schedule(const std::vector<std::string>& paths);

  // Runs libexec/korvane/<program> with the arguments; returns its exit
  // status (-1 when it could not be started or did not exit normally).
  int runProgram(const std::string& program, const std::vector<std::string>& args);

  // The system-log lines the last runs wrote.
  std::vector<std::string> logLines() const;

  // A fake xdg-open that records its arguments in <fakebin>/xdg-open.args.
  void installFakeOpener(int exitStatus);
  std::string fakeOpenerCalls() const;

  ::korvane::test::TempDir dir;
  std::vector<std::string> extraEnvironment;  // more NAME=VALUE entries for the child
  std::string childOutput;
};

// Whether a shared-domain value is a date within the last few minutes.
bool isRecentDate(const std::optional<plist::Value>& value);

}  // namespace korvane::runner::test
