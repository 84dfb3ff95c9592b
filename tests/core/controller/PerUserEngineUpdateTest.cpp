// The core on the distribution's engine, as a user who can neither write its
// definitions nor run its daemon: the real freshclam and clamd, run as an
// unprivileged user.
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

// The "distribution's" engine: root's definitions, log and socket folder,
// where the user cannot write, and a freshclam configuration naming the
// loopback mirror; the user's own folders; and a copy of the controller
// program they can run wherever the build lies.
struct UserRun {
  test::TempDir dir;
  test::TempDir www;
  std::unique_ptr<test::LoopbackHttpServer> server;
  std::string system = dir / "system";
  std::string home = dir / "home";
  std::string program = dir / "update-as-user";
  std::unique_ptr<test::TestEngine> engine;
  process::SpawnOptions asUser;

  UserRun() {
    chmod(dir.path().c_str(), 0755);
    chmod(www.path().c_str(), 0755);
    test::writeFile(www / "x.ndb", "Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n");
    server = std::make_unique<test::LoopbackHttpServer>(www.path());
    engine = std::make_unique<test::TestEngine>(system);
    test::makeFolder(system + "/log");
    test::writeFile(engine->freshclamConfig(), "DatabaseDirectory " + engine->databaseFolder() +
                                                   "\n"
                                                   "UpdateLogFile " +
                                                   system +
                                                   "/log/freshclam.log\n"
                                                   "DatabaseOwner root\n"
                                                   "DNSDatabaseInfo no\n"
                                                   "DatabaseMirror 127.0.0.1\n"
                                                   "DatabaseCustomURL " +
                                                   server->url("x.ndb") +
                                                   "\n"
                                                   "ExcludeDatabase daily\nExcludeDatabase main\nExcludeDatabase "
                                                   "bytecode\n");
    test::writeFile(dir / "route",
                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                    "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    for (const char* sub : {"", "/config", "/data", "/state", "/runtime"}) test::makeFolder(home + sub);
    process::runToEnd("/bin/cp", {KORVANE_UPDATE_AS_USER, program});
    chownTree(home, kNobody);
    chmod((home + "/runtime").c_str(), 0700);
    asUser.environment = {"HOME=" + home,
                          "XDG_CONFIG_HOME=" + home + "/config",
                          "XDG_DATA_HOME=" + home + "/data",
                          "XDG_STATE_HOME=" + home + "/state",
                          "XDG_RUNTIME_DIR=" + home + "/runtime",
                          "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                          "LC_ALL=C.UTF-8"};
  }
  ~UserRun() {
    // A daemon the run left behind is ended by its pid file.
    const std::string pid = test::readFile(home + "/data/korvane/engine/run/clamd.pid");
    if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
  }

  std::optional<process::Completed> asNobody(std::vector<std::string> command) {
    std::vector<std::string> args{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                  "--clear-groups", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return process::runToEnd("/usr/bin/setpriv", args, asUser, std::chrono::seconds(400));
  }
  std::optional<process::Completed> controller(std::vector<std::string> extra = {}) {
    std::vector<std::string> command{program, system, dir / "route"};
    command.insert(command.end(), extra.begin(), extra.end());
    return asNobody(command);
  }
};

TEST(PerUserEngineUpdate, AnUpdateOnTheSystemsEngineSetsUpTheUsersOwnAndFetchesThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the controller as another user";
  UserRun run;
  // As the user, the system's own freshclam fails: this is what the user would meet.
  const auto failed = run.asNobody({run.system + "/bin/freshclam", "--stdout"});
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->status.code, 0) << failed->output;

  const auto result = run.controller();
  ASSERT_TRUE(result);
  const std::string& out = result->output;
  SCOPED_TRACE(out + result->error);
  ASSERT_EQ(result->status.code, 0);

  const std::string own = run.home + "/data/korvane/engine";
  // Found first: the system's engine, which this user can scan with but not update.
  EXPECT_THAT(out, HasSubstr("abilities " + run.system + " update=0 clamd=0 perUser=0 setsUp=1\n"));
  EXPECT_THAT(out, HasSubstr("enginePath " + run.system + "\n"));
  // The update set up the user's own engine, switched to it and fetched there.
  EXPECT_THAT(out, HasSubstr("abilities " + own + " update=1 clamd=1 perUser=1 setsUp=0\n"));
  EXPECT_THAT(out, HasSubstr("updateFinished code=1 signaled=0 stopRequested=0\n"));
  EXPECT_THAT(out, HasSubstr("enginePath " + own + "\n"));
  EXPECT_TRUE(test::exists(own + "/share/clamav/x.ndb"));
  // Seeded from the system's definitions, which stay as they were.
  EXPECT_TRUE(test::exists(own + "/share/clamav/korvane-test.ndb"));
  EXPECT_FALSE(test::exists(run.engine->databaseFolder() + "/x.ndb"));
  struct stat info {};
  ASSERT_EQ(stat((own + "/share/clamav/x.ndb").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  // The check after the update is of the user's engine, and says what it allows.
  EXPECT_GT(out.rfind("abilities " + own + " update=1 clamd=1 perUser=1 setsUp=0\n"), out.find("updateFinished"));
}

TEST(PerUserEngineUpdate, TheMonitorRunsItsOwnClamdOnThePerUserEngine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the controller as another user";
  UserRun run;
  const auto result = run.controller({"clamd"});
  ASSERT_TRUE(result);
  const std::string& out = result->output;
  SCOPED_TRACE(out + result->error);
  ASSERT_EQ(result->status.code, 0);
  const std::string own = run.home + "/data/korvane/engine";
  // No clamd of this user can run with the system's engine (its socket folder is root's).
  EXPECT_THAT(out, HasSubstr("abilities " + run.system + " update=0 clamd=0 perUser=0 setsUp=1\n"));
  EXPECT_THAT(out, HasSubstr("clamdStarted\n"));
  EXPECT_THAT(out, HasSubstr("enginePath " + own + "\n"));
  EXPECT_THAT(out, HasSubstr("ownClamdRunning 1\n"));
  EXPECT_THAT(out, HasSubstr("clamdQuit stopped\n"));
}

}  // namespace
