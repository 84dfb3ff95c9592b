// An update started on the distribution's engine, by a user who cannot write
// its definitions: the real freshclam, run as an unprivileged user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/ChildProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

using namespace korvane;
using ::testing::HasSubstr;

namespace {

constexpr uid_t kNobody = 65534;

void chownTree(const std::string& path, uid_t uid) {
  const auto result = process::runToEnd("/bin/chown", {"-R", std::to_string(uid) + ":" + std::to_string(uid), path});
  ASSERT_TRUE(result && result->status.code == 0);
}

TEST(PerUserEngineUpdate, AnUpdateOnTheSystemsEngineSetsUpTheUsersOwnAndFetchesThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the controller as another user";
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

  // The "distribution's" engine: root's definitions and log, where the user
  // cannot write, and a freshclam configuration naming the loopback mirror.
  test::TempDir www;
  ASSERT_EQ(chmod(www.path().c_str(), 0755), 0);
  test::writeFile(www / "x.ndb", "Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n");
  test::LoopbackHttpServer server(www.path());
  const std::string system = dir / "system";
  test::TestEngine engine(system);
  test::makeFolder(system + "/log");
  test::writeFile(engine.freshclamConfig(),
                  "DatabaseDirectory " + engine.databaseFolder() +
                      "\n"
                      "UpdateLogFile " +
                      system +
                      "/log/freshclam.log\n"
                      "DatabaseOwner root\n"
                      "DNSDatabaseInfo no\n"
                      "DatabaseMirror 127.0.0.1\n"
                      "DatabaseCustomURL " +
                      server.url("x.ndb") +
                      "\n"
                      "ExcludeDatabase daily\nExcludeDatabase main\nExcludeDatabase bytecode\n");
  test::writeFile(dir / "route",
                  "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                  "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");

  // The user's folders, and a copy of the program they can run wherever the build lies.
  const std::string home = dir / "home";
  for (const char* sub : {"", "/config", "/data", "/state", "/runtime"}) test::makeFolder(home + sub);
  const std::string program = dir / "update-as-user";
  ASSERT_EQ(process::runToEnd("/bin/cp", {KORVANE_UPDATE_AS_USER, program})->status.code, 0);
  chownTree(home, kNobody);
  ASSERT_EQ(chmod((home + "/runtime").c_str(), 0700), 0);

  // As the user, the system's own freshclam fails: this is what the user would meet.
  process::SpawnOptions asUser;
  asUser.environment = {"HOME=" + home,
                        "XDG_CONFIG_HOME=" + home + "/config",
                        "XDG_DATA_HOME=" + home + "/data",
                        "XDG_STATE_HOME=" + home + "/state",
                        "XDG_RUNTIME_DIR=" + home + "/runtime",
                        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                        "LC_ALL=C.UTF-8"};
  const std::vector<std::string> setpriv{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                         "--clear-groups", "--"};
  auto direct = setpriv;
  direct.push_back(system + "/bin/freshclam");
  direct.push_back("--stdout");
  const auto failed = process::runToEnd("/usr/bin/setpriv", direct, asUser, std::chrono::seconds(120));
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->status.code, 0) << failed->output;

  auto run = setpriv;
  run.insert(run.end(), {program, system, dir / "route"});
  const auto result = process::runToEnd("/usr/bin/setpriv", run, asUser, std::chrono::seconds(400));
  ASSERT_TRUE(result);
  const std::string& out = result->output;
  SCOPED_TRACE(out + result->error);
  ASSERT_EQ(result->status.code, 0);

  const std::string own = home + "/data/korvane/engine";
  // Found first: the system's engine, which this user can scan with but not update.
  EXPECT_THAT(out, HasSubstr("abilities " + system + " update=0 clamd=0 perUser=0 setsUp=1\n"));
  EXPECT_THAT(out, HasSubstr("enginePath " + system + "\n"));
  // The update set up the user's own engine, switched to it and fetched there.
  EXPECT_THAT(out, HasSubstr("abilities " + own + " update=1 clamd=1 perUser=1 setsUp=0\n"));
  EXPECT_THAT(out, HasSubstr("updateFinished code=1 signaled=0 stopRequested=0\n"));
  EXPECT_THAT(out, HasSubstr("enginePath " + own + "\n"));
  EXPECT_TRUE(test::exists(own + "/share/clamav/x.ndb"));
  // Seeded from the system's definitions, which stay as they were.
  EXPECT_TRUE(test::exists(own + "/share/clamav/korvane-test.ndb"));
  EXPECT_FALSE(test::exists(engine.databaseFolder() + "/x.ndb"));
  struct stat info {};
  ASSERT_EQ(stat((own + "/share/clamav/x.ndb").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  // The check after the update is of the user's engine, and says what it allows.
  EXPECT_EQ(out.rfind("abilities " + own + " update=1 clamd=1 perUser=1 setsUp=0\n") > out.find("updateFinished"),
            true);
}

}  // namespace
