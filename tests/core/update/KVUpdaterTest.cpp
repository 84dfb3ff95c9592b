#include "core/update/KVUpdater.h"

#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

using namespace korvane;
using core::KVUpdater;
using namespace std::chrono_literals;

namespace {

// Records every report; each must arrive on the loop's thread.
class RecordingDelegate : public core::KVUpdaterDelegate {
 public:
  explicit RecordingDelegate(EventLoop& loop) : loop_(loop) {}

  void updateStarted() override { record("started"); }
  void updateFinishedWithStatus(const process::ExitStatus& status) override {
    record("finished " + std::to_string(status.code));
    statuses.push_back(status.code);
    fullStatuses.push_back(status);
  }
  bool updaterNeedsExit1FreshclamFlag() override { return exit1; }
  void setUpdaterNeedsExit1FreshclamFlag(bool flag) override { exit1 = flag; }
  bool logUpdates() override { return log; }
  std::optional<std::string> enginePath() const override { return engine; }
  std::string engineShortVersionString() override { return shortVersion; }
  std::string updateLogPath() override { return logPath; }
  bool wantUpdatePercentages() override { return percentages; }
  void updateProgressWithMessage(const std::string& message) override { record("message " + message); }
  void updateProgressWithPercentDone(double percent) override {
    record("percent " + std::to_string(static_cast<int>(percent)));
  }

  bool finished(std::size_t count = 1) const { return statuses.size() >= count; }

  bool exit1 = false;
  bool log = false;
  bool percentages = true;
  std::string engine;
  std::string logPath;
  std::vector<std::string> events;
  std::vector<int> statuses;
  std::vector<process::ExitStatus> fullStatuses;
  std::string shortVersion;
  bool offLoopThread = false;

 private:
  void record(std::string event) {
    if (!loop_.isLoopThread()) offLoopThread = true;
    events.push_back(std::move(event));
  }
  EventLoop& loop_;
};

class KVUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate_.engine = dir_ / "engine";
    test::makeFolder(dir_ / "engine/bin");
  }
  void TearDown() override { EXPECT_FALSE(delegate_.offLoopThread); }

  void script(const std::string& name, const std::string& body) {
    test::writeFile(dir_ / ("engine/bin/" + name), "#!/bin/sh\n" + body, 0755);
  }
  std::unique_ptr<KVUpdater> makeUpdater(const std::string& versionFile = "/nonexistent/SystemVersion.plist") {
    auto updater = std::make_unique<KVUpdater>(delegate_, loop_, versionFile);
    updater->start();
    return updater;
  }
  bool runUntilFinished(std::size_t count = 1) {
    return loop_.runUntil([&] { return delegate_.finished(count); }, 60s);
  }

  test::TempDir dir_;
  EventLoop loop_;
  RecordingDelegate delegate_{loop_};
};

std::string versionPlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>ProductVersion</key><string>" +
         version + "</string></dict></plist>\n";
}

bool processIsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

std::optional<pid_t> readPid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (!(in >> pid)) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

TEST(KVUpdaterArguments, InTheirOrder) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(KVUpdater::arguments(false, "/l/fc.log", false, false), Args{"--stdout"});
  EXPECT_EQ(KVUpdater::arguments(true, "/l/fc.log", false, false), (Args{"--stdout", "--log=/l/fc.log"}));
  EXPECT_EQ(KVUpdater::arguments(false, "/l/fc.log", false, true), (Args{"--stdout", "--no-dns"}));
  EXPECT_EQ(KVUpdater::arguments(true, "/l/fc.log", true, true),
            (Args{"--stdout", "--log=/l/fc.log", "--on-update-execute=EXIT_1", "--no-dns"}));
}

TEST(KVUpdaterDnsFix, OnlyForTheThreeSystemVersions) {
  test::TempDir dir;
  EventLoop loop;
  RecordingDelegate delegate(loop);
  const std::pair<const char*, bool> cases[] = {
      {"10.9", true}, {"10.9.1", true}, {"10.9.2", true}, {"10.9.3", false}, {"10.9.2.1", false}, {"10.10", false},
  };
  for (const auto& [version, expected] : cases) {
    test::writeFile(dir / "SystemVersion.plist", versionPlist(version));
    EXPECT_EQ(KVUpdater(delegate, loop, dir / "SystemVersion.plist").needsDNSfix(), expected) << version;
  }
  test::writeFile(dir / "broken.plist", "<plist><dict>");
  EXPECT_FALSE(KVUpdater(delegate, loop, dir / "broken.plist").needsDNSfix());
  EXPECT_FALSE(KVUpdater(delegate, loop, dir / "missing.plist").needsDNSfix());
  EXPECT_FALSE(KVUpdater(delegate, loop).needsDNSfix());  // the real path: absent here
}

TEST_F(KVUpdaterTest, PrefersUpdwrapWithTheSameArguments) {
  test::writeFile(dir_ / "SystemVersion.plist", versionPlist("10.9.2"));
  script("freshclam", "echo freshclam >> \"$0.ran\"\n");
  script("Updwrap", "printf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
  delegate_.log = true;
  delegate_.logPath = dir_ / "log dir/fresh clam.log";
  delegate_.exit1 = true;
  auto updater = makeUpdater(dir_ / "SystemVersion.plist");
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(test::readFile(dir_ / "engine/bin/Updwrap.args"),
            "--stdout\n--log=" + (dir_ / "log dir/fresh clam.log") + "\n--on-update-execute=EXIT_1\n--no-dns\n");
  EXPECT_FALSE(test::exists(dir_ / "engine/bin/freshclam.ran"));
  EXPECT_EQ(delegate_.statuses, std::vector<int>{1});
  EXPECT_TRUE(updater->needsExit1FreshclamFlag());
}

TEST_F(KVUpdaterTest, OutputBecomesMessagesAndPercentages) {
  // Lines arrive split across writes, a progress line redraws itself with "\r",
  // and a one-character line is skipped.
  script("freshclam",
         "printf 'ClamAV update process started\\nDownl'\nsleep 0.2\n"
         "printf 'oading daily-19876.cdiff [ 42%%]\\nx\\n'\n"
         "printf 'Downloading main.cvd [  5%%]\\rDownloading main.cvd [100%%]\\n'\n"
         "printf 'Downloading without bracket\\n'\n"
         "printf 'last line without end'\n"
         "echo 'something odd' >&2\n"
         "exit 3\n");
  std::vector<std::string> logged;
  std::mutex logMutex;
  auto oldSink = systemlog::setSink([&](std::string_view line) {
    std::lock_guard<std::mutex> guard(logMutex);
    logged.emplace_back(line);
  });
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  updater.reset();
  systemlog::setSink(oldSink);
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{
                                  "started",
                                  "message ClamAV update process started",
                                  "message Downloading daily-19876.cdiff ",
                                  "percent 42",
                                  "message Downloading main.cvd ",
                                  "percent 5",
                                  "message Downloading main.cvd ",
                                  "percent 100",
                                  "message Downloading without bracket",
                                  "message last line without end",
                                  "percent 100",
                                  "finished 3",
                              }));
  EXPECT_NE(std::find(logged.begin(), logged.end(), "error:something odd\n"), logged.end());
}

TEST_F(KVUpdaterTest, WithoutPercentagesOnlyStartAndFinishAndTheStreamsAreDrained) {
  // Far more than a pipe holds, on both streams: the child must not block.
  script("freshclam",
         "i=0\nwhile [ $i -lt 3000 ]; do\n"
         "  echo 'Downloading daily.cvd [ 50%] ......................................................'\n"
         "  echo 'noise on the error stream ............................................' >&2\n"
         "  i=$((i+1))\ndone\nexit 0\n");
  delegate_.percentages = false;
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"started", "finished 0"}));
  EXPECT_FALSE(updater->delegateWantsUpdates());
}

TEST_F(KVUpdaterTest, AnUpdaterThatCannotStartFinishesAsFailed) {
  auto updater = makeUpdater();
  updater->startUpdate();  // no bin/freshclam at all
  ASSERT_TRUE(runUntilFinished());
  test::writeFile(dir_ / "engine/bin/freshclam", "not a program", 0644);  // present but not executable
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished(2));
  EXPECT_EQ(delegate_.statuses, (std::vector<int>{KVUpdater::kCouldNotStart, KVUpdater::kCouldNotStart}));
  EXPECT_EQ(delegate_.events.front(), "started");
}

TEST_F(KVUpdaterTest, PauseResumeAndStopActOnTheChild) {
  script("freshclam", "echo $$ > \"$0.pid\"\nexec sleep 30\n");
  auto updater = makeUpdater();
  EXPECT_FALSE(updater->pause());  // nothing runs yet
  updater->startUpdate();
  const std::string pidFile = dir_ / "engine/bin/freshclam.pid";
  ASSERT_TRUE(loop_.runUntil([&] { return readPid(pidFile).has_value(); }, 30s));
  const pid_t pid = *readPid(pidFile);
  // The child writes its pid a little before the worker holds it as the running updater.
  EXPECT_TRUE(loop_.runUntil([&] { return updater->pause(); }, 30s));
  EXPECT_TRUE(updater->paused());
  EXPECT_TRUE(loop_.runUntil([&] { return processIsStopped(pid); }, 30s));
  EXPECT_FALSE(updater->suspendUpdate());  // already suspended
  EXPECT_FALSE(updater->pause());
  EXPECT_TRUE(loop_.runUntil([&] { return !processIsStopped(pid); }, 30s));
  // Stopping a suspended updater still ends it.
  EXPECT_TRUE(updater->pause());
  updater->stop();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_.statuses, std::vector<int>{SIGTERM});
  EXPECT_TRUE(delegate_.fullStatuses.back().signaled());
  EXPECT_TRUE(delegate_.fullStatuses.back().stopRequested);
  EXPECT_FALSE(updater->paused());
}

// Debian's freshclam dies of the SIGTERM a stop sends: what tells a stop from
// a crash is whether we asked, not the number.
TEST_F(KVUpdaterTest, OnlyAStopWeAskedForReadsAsStopped) {
  script("freshclam", "echo $$ > \"$0.pid\"\nexec sleep 30\n");
  const std::string pidFile = dir_ / "engine/bin/freshclam.pid";
  auto updater = makeUpdater();
  struct Case {
    const char* what;
    int signal;
    bool asked;
  };
  std::size_t finished = 0;
  for (const Case item : {Case{"our stop", SIGTERM, true}, Case{"someone's SIGTERM", SIGTERM, false},
                          Case{"the out-of-memory killer", SIGKILL, false}}) {
    SCOPED_TRACE(item.what);
    unlink(pidFile.c_str());
    updater->startUpdate();
    ASSERT_TRUE(loop_.runUntil([&] { return readPid(pidFile).has_value(); }, 30s));
    if (item.asked) {
      updater->stop();
    } else {
      kill(*readPid(pidFile), item.signal);
    }
    ASSERT_TRUE(runUntilFinished(++finished));
    const process::ExitStatus& status = delegate_.fullStatuses.back();
    EXPECT_TRUE(status.signaled());
    EXPECT_EQ(status.code, item.signal);
    EXPECT_EQ(status.stopRequested, item.asked);
  }
}

TEST_F(KVUpdaterTest, AnUpdaterThatOutlivesItsTimeLimitIsEnded) {
  script("freshclam", "trap '' TERM\nwhile :; do sleep 0.1; done\n");
  auto updater = makeUpdater();
  updater->setTimeLimit(300ms);
  const auto began = std::chrono::steady_clock::now();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  EXPECT_TRUE(delegate_.fullStatuses.back().timedOut);
  EXPECT_EQ(delegate_.fullStatuses.back().code, SIGKILL);  // it ignored the SIGTERM
  EXPECT_FALSE(delegate_.fullStatuses.back().stopRequested);
}

TEST_F(KVUpdaterTest, ARequestDuringAnUpdateRunsAfterIt) {
  // Each run ends once the test lets it go (30 s at most).
  const std::string release = dir_ / "release";
  script("freshclam", "echo run >> \"$0.runs\"\ni=0; while [ ! -e '" + release +
                          "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n");
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(loop_.runUntil([&] { return test::readFile(dir_ / "engine/bin/freshclam.runs") == "run\n"; }, 30s));
  updater->startUpdate();  // returns at once although an update runs
  test::writeFile(release, "");
  ASSERT_TRUE(runUntilFinished(2));
  EXPECT_EQ(test::readFile(dir_ / "engine/bin/freshclam.runs"), "run\nrun\n");
  EXPECT_FALSE(loop_.runUntil([&] { return delegate_.finished(3); }, 500ms));
}

// Also an updater (or a wrapper of it) that ignores SIGTERM: it is killed
// after a grace period instead of holding up the quitting program.
TEST_F(KVUpdaterTest, DestroyingTheUpdaterEndsARunningUpdate) {
  for (const char* ending : {"exec sleep 30\n", "while :; do sleep 0.1; done\n"}) {
    SCOPED_TRACE(ending);
    const bool ignoresTerm = std::string(ending).starts_with("while");
    const std::string pidFile = dir_ / "engine/bin/freshclam.pid";
    unlink(pidFile.c_str());
    script("freshclam", std::string(ignoresTerm ? "trap '' TERM\n" : "") + "echo $$ > \"$0.pid\"\n" + ending);
    delegate_.percentages = false;
    auto updater = makeUpdater();
    updater->startUpdate();
    ASSERT_TRUE(loop_.runUntil([&] { return readPid(pidFile).has_value(); }, 30s));
    const pid_t pid = *readPid(pidFile);
    loop_.quit();  // the worker's last report is dropped instead of waited for
    auto destroyed = std::async(std::launch::async, [&updater] { updater.reset(); });
    const bool quit = destroyed.wait_for(60s) == std::future_status::ready;
    if (!quit) kill(pid, SIGKILL);  // let the waiting destructor go, so that the test ends
    destroyed.wait();
    EXPECT_TRUE(quit) << "destroying the updater waited for its child";
    EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
    loop_.runUntil([] { return true; }, 0ms);  // takes the quit, so that the next round's loop runs
  }
}

TEST_F(KVUpdaterTest, RealFreshclamFetchesACustomDatabase) {
  test::TestEngine engine(dir_ / "real");
  test::TempDir www;
  test::writeFile(www / "x.ndb", "Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n");
  test::LoopbackHttpServer server(www.path());
  engine.fetchDefinitionsFrom(server.url("x.ndb"));
  delegate_.engine = engine.prefix();
  delegate_.exit1 = true;
  delegate_.log = true;
  delegate_.logPath = dir_ / "freshclam.log";
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_.statuses, std::vector<int>{1});
  EXPECT_TRUE(test::exists(engine.databaseFolder() + "/x.ndb"));
  EXPECT_NE(test::readFile(dir_ / "freshclam.log").find("x.ndb updated"), std::string::npos);
  EXPECT_NE(std::find_if(delegate_.events.begin(), delegate_.events.end(),
                         [](const std::string& e) { return e.find("x.ndb updated") != std::string::npos; }),
            delegate_.events.end());
  // Nothing new the second time: freshclam answers 0.
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished(2));
  EXPECT_EQ(delegate_.statuses, (std::vector<int>{1, 0}));
}

TEST_F(KVUpdaterTest, WithoutAnEngineFolderNothingRelativeIsRun) {
  test::makeFolder(dir_ / "cwd/bin");
  test::writeFile(dir_ / "cwd/bin/freshclam", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
  ASSERT_EQ(chdir((dir_ / "cwd").c_str()), 0);
  delegate_.engine = "";
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_.statuses, std::vector<int>{KVUpdater::kCouldNotStart});
  EXPECT_FALSE(test::exists(dir_ / "cwd/bin/freshclam.ran"));
  ASSERT_EQ(chdir("/"), 0);
}

// freshclam 1.x prints its download progress only with --show-progress, as a
// redrawn bar of sizes; the percentages must move while it downloads. The
// database served is no signed one, so the update itself then fails.
TEST_F(KVUpdaterTest, RealFreshclamsProgressBarMovesThePercentage) {
  test::TestEngine engine(dir_ / "real");
  test::TempDir www;
  {
    std::string header = "ClamAV-VDB:14 Dec 2026 10-00 +0000:27000:100:90:" + std::string(32, '0') + ":" +
                         std::string(86, 'X') + ":builder:1765000000";
    header.resize(512, ' ');
    std::string body(6 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 3);
    test::writeFile(www / "daily.cvd", header + body);
  }
  test::LoopbackHttpServer server(www.path());
  const passwd* user = getpwuid(getuid());
  test::writeFile(engine.freshclamConfig(), "DatabaseDirectory " + engine.databaseFolder() +
                                                "\n"
                                                "DatabaseOwner " +
                                                std::string(user ? user->pw_name : "root") +
                                                "\n"
                                                "DNSDatabaseInfo no\n"
                                                "MaxAttempts 1\n"
                                                "DatabaseMirror http://127.0.0.1:" +
                                                std::to_string(server.port()) +
                                                "\n"
                                                "ExcludeDatabase main\nExcludeDatabase bytecode\n");
  delegate_.engine = engine.prefix();
  delegate_.shortVersion = "1.4.6";
  auto updater = makeUpdater();
  updater->startUpdate();
  ASSERT_TRUE(runUntilFinished());
  std::vector<int> percents;
  for (const auto& event : delegate_.events) {
    if (event.starts_with("percent ")) percents.push_back(std::stoi(event.substr(8)));
  }
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.back(), 100);  // the end of the update
  // Between 0 and 100 there were steps of the download itself.
  EXPECT_GT(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 0);
  // The bar's redraws are not passed on as messages.
  for (const auto& event : delegate_.events) EXPECT_EQ(event.find("ETA:"), std::string::npos) << event;
  EXPECT_NE(delegate_.statuses.front(), 0);
}

TEST(KVUpdaterArguments, ProgressIsAskedForOnlyOfEnginesThatTakeTheOption) {
  EXPECT_TRUE(KVUpdater::engineShowsProgressOnRequest("1.4.6"));
  EXPECT_TRUE(KVUpdater::engineShowsProgressOnRequest("0.103.8"));
  EXPECT_FALSE(KVUpdater::engineShowsProgressOnRequest("0.102.4"));
  EXPECT_FALSE(KVUpdater::engineShowsProgressOnRequest(""));
  EXPECT_EQ(KVUpdater::arguments(false, "", false, false, true),
            (std::vector<std::string>{"--stdout", "--show-progress"}));
}
