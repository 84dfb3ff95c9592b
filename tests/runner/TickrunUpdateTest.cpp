// The whole runner in update mode, as a child process, with the real freshclam
// fetching a custom database from a loopback HTTP server.
//
// The smallest freshclam configuration that works offline (ClamAV 1.4):
//   DatabaseMirror 127.0.0.1   freshclam refuses a configuration without any
//                              mirror, even though with every official
//                              database excluded it never contacts one
//   DNSDatabaseInfo no         no DNS version check (1.4 warns "Can't query
//                              no" and falls back to HTTP, which is harmless)
//   ExcludeDatabase daily/main/bytecode, DatabaseCustomURL http://127.0.0.1:PORT/x.ndb
//   DatabaseOwner <this user>  freshclam started as root otherwise drops to
//                              the clamav user, who cannot write our folder
//   MaxAttempts 1              a refused connection fails at once instead of
//                              after two more tries five seconds apart
// It exits 0 after an update and when up to date, 1 after an update when
// given --on-update-execute=EXIT_1, and 5 when the server cannot be reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "runner/ScheduleRunner.h"
#include "tests/runner/RunnerProgramFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEngine.h"

namespace korvane::runner::test {
namespace {

using ::korvane::test::exists;
using ::korvane::test::LoopbackHttpServer;
using ::korvane::test::makeFolder;
using ::korvane::test::readFile;
using ::korvane::test::TestEngine;
using ::korvane::test::writeFile;
using ::testing::HasSubstr;

const plist::Value kOldDate = plist::Date{1000.0};

std::string currentUser() {
  const passwd* record = getpwuid(getuid());
  return record != nullptr ? record->pw_name : std::to_string(getuid());
}

class TickrunUpdate : public RunnerProgramFixture {
 protected:
  TickrunUpdate() : engine(dir / "engine"), www(dir / "www"), server((makeFolder(www), www)) {
    writeFile(www + "/x.ndb", "Korvane.Test.Fetched:0:*:4b4f5256414e452d46455443484544\n");
    writeFile(engine.freshclamConfig(), "DatabaseDirectory " + engine.databaseFolder() +
                                            "\n"
                                            "UpdateLogFile " +
                                            engine.databaseFolder() +
                                            "/freshclam.log\n"
                                            "DatabaseOwner " +
                                            currentUser() +
                                            "\n"
                                            "DNSDatabaseInfo no\n"
                                            "DatabaseMirror 127.0.0.1\n"
                                            "MaxAttempts 1\n"
                                            "ExcludeDatabase daily\nExcludeDatabase main\nExcludeDatabase bytecode\n"
                                            "DatabaseCustomURL " +
                                            server.url("x.ndb") + "\n");
    setShared({{"PathToClamav", engine.prefix()},
               {"PathToUpdateLog", updateLog()},
               {ScheduleRunner::kLastUpdateKey, kOldDate}});
  }

  std::string updateLog() const { return dir / "update.log"; }
  std::optional<plist::Value> lastUpdate() const { return readShared(ScheduleRunner::kLastUpdateKey); }

  // bin/freshclam with one more option, keeping the engine's configuration.
  void freshclamWith(const std::string& option) {
    engine.replaceProgram("bin/freshclam", "#!/bin/sh\nexec " + TestEngine::systemProgram("freshclam") +
                                               " --config-file=" + engine.freshclamConfig() + " " + option +
                                               " \"$@\"\n");
  }

  // An Updwrap that records its arguments and the updater's status, then passes it on.
  void installUpdwrap() {
    engine.replaceProgram("bin/Updwrap", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir / "updwrap.args" + "'\n'" +
                                             engine.prefix() + "/bin/freshclam' \"$@\"\nstatus=$?\necho $status > '" +
                                             dir / "updwrap.status" + "'\nexit $status\n");
  }

  TestEngine engine;
  std::string www;
  LoopbackHttpServer server;
};

TEST_F(TickrunUpdate, StatusZeroOrOneRecordsTheUpdate) {
  struct Case {
    const char* option;
    const char* status;
  };
  for (const Case& c : {Case{"", "0\n"}, Case{"--on-update-execute=EXIT_1", "1\n"}}) {
    setShared({{ScheduleRunner::kLastUpdateKey, kOldDate}});
    ::korvane::test::removeTree(engine.databaseFolder() + "/x.ndb");
    ::korvane::test::removeTree(engine.databaseFolder() + "/freshclam.dat");
    freshclamWith(c.option);
    installUpdwrap();
    ASSERT_EQ(runProgram("tickrun-iso", {"update"}), 0);
    EXPECT_EQ(readFile(dir / "updwrap.status"), c.status) << childOutput;
    EXPECT_TRUE(isRecentDate(lastUpdate())) << c.option;
    EXPECT_TRUE(exists(engine.databaseFolder() + "/x.ndb"));
  }
  EXPECT_THAT(logLines(), ::testing::Each(std::string("perform update schedule")));
}

TEST_F(TickrunUpdate, WithoutUpdwrapFreshclamGetsTheSameArguments) {
  ASSERT_EQ(runProgram("tickrun", {"update"}), 0);
  EXPECT_TRUE(isRecentDate(lastUpdate()));
  // The log option reached freshclam: it wrote the log named in the preferences.
  EXPECT_THAT(readFile(updateLog()), HasSubstr("x.ndb updated"));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /x.ndb"});
}

TEST_F(TickrunUpdate, UpdwrapIsPreferredAndGetsTheUpdateArguments) {
  installUpdwrap();
  ASSERT_EQ(runProgram("tickrun-iso", {"Scan"}), 0);
  EXPECT_EQ(readFile(dir / "updwrap.args"), "--stdout\n--quiet\n--no-warnings\n--log=" + updateLog() + "\n");
  EXPECT_TRUE(isRecentDate(lastUpdate()));
}

TEST_F(TickrunUpdate, FailedUpdateKeepsTheOldDate) {
  server.stop();
  installUpdwrap();
  ASSERT_EQ(runProgram("tickrun-iso", {"update"}), 0);
  EXPECT_NE(readFile(dir / "updwrap.status"), "0\n");
  EXPECT_NE(readFile(dir / "updwrap.status"), "1\n");
  EXPECT_EQ(lastUpdate(), kOldDate);
}

TEST_F(TickrunUpdate, UpdaterThatCannotStartRecordsNothing) {
  ::korvane::test::removeTree(engine.prefix() + "/bin/freshclam");
  ASSERT_EQ(runProgram("tickrun-iso", {"update"}), 0);
  EXPECT_EQ(lastUpdate(), kOldDate);
  EXPECT_THAT(readFile(dir / "syslog.txt"), HasSubstr("Could not start " + engine.prefix() + "/bin/freshclam: "));
}

TEST_F(TickrunUpdate, AutoOpenHandsTheUpdateLogToTheDesktop) {
  setShared({{"AutoOpenUpdateLog", true}});
  installFakeOpener(0);
  ASSERT_EQ(runProgram("tickrun-iso", {"update"}), 0);
  EXPECT_EQ(fakeOpenerCalls(), updateLog() + "\n");

  // No log to open: the alert sounds instead (silently here) and the runner still ends.
  ::korvane::test::removeTree(fakeBin() + "/xdg-open.args");
  setShared({{"PathToUpdateLog", dir / "never-written/update.log"}});
  engine.replaceProgram("bin/freshclam", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(runProgram("tickrun-iso", {"update"}), 0);
  EXPECT_EQ(fakeOpenerCalls(), "");
}

}  // namespace
}  // namespace korvane::runner::test
