/*
 * Runs the real engine setup and small shell scripts through a runner that passes their output
 * lines and one end result to an event loop. The tests start it with callbacks that store into a
 * SetupRun, then turn the loop until the awaited lines or result have arrived. Between them they
 * cover success, a missing engine, a stop, a failed start, a time limit and destruction while the
 * installer runs. The last test starts nothing and checks how package names are picked out of
 * text.
 */
#include "core/install/EngineSetupRunner.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/PostedTasks.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

using namespace korvane;
using core::EngineSetupResult;
using core::EngineSetupRunner;
using namespace std::chrono_literals;

namespace {

const std::string kSetup = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-engine-setup";

// linesOnLoop starts true and a single line from another thread turns it false for good. endOnLoop
// starts false, so it also fails when no result arrives.
struct SetupRun {
  std::vector<std::string> lines;
  std::optional<EngineSetupResult> result;
  bool linesOnLoop = true;
  bool endOnLoop = false;
};

// Both callbacks keep references to run and loop, so these must stay alive for as long as a
// callback can still arrive.
void start(EngineSetupRunner& runner, EventLoop& loop, SetupRun& run, std::vector<std::string> args) {
  runner.run(
      std::move(args),
      [&](const std::string& line) {
        run.lines.push_back(line);
        run.linesOnLoop = run.linesOnLoop && loop.isLoopThread();
      },
      [&](const EngineSetupResult& result) {
        run.result = result;
        run.endOnLoop = loop.isLoopThread();
      });
}

}  // namespace

TEST(EngineSetupRunner, SetsUpAnEngineWithoutHoldingTheLoop) {
  test::TempDir dir;
  test::makeFolder(dir / "database");
  EventLoop loop;
  EngineSetupRunner runner(loop, kSetup);
  SetupRun run;
  start(runner, loop, run, {"--prefix", dir / "engine", "--system-database", dir / "database"});
  EXPECT_FALSE(run.result) << "run() returns before the installer ends";
  ASSERT_TRUE(loop.runUntil([&] { return run.result.has_value(); }, 60s));
  EXPECT_TRUE(run.result->succeeded()) << run.result->error;
  EXPECT_TRUE(run.endOnLoop);
  EXPECT_TRUE(run.linesOnLoop);
  // Without this check linesOnLoop would prove nothing, since it stays true when no line arrives.
  ASSERT_FALSE(run.lines.empty());
  EXPECT_TRUE(test::exists(dir / "engine/bin/clamscan"));
  EXPECT_TRUE(run.result->missingPackages.empty());
}

TEST(EngineSetupRunner, MissingClamavNamesTheDebianPackages) {
  test::TempDir dir;
  test::makeFolder(dir / "empty");
  EventLoop loop;
  EngineSetupRunner runner(loop, kSetup);
  SetupRun run;
  // An empty folder as the search path hides any ClamAV installed on the machine, so the outcome
  // does not depend on it.
  start(runner, loop, run, {"--prefix", dir / "engine", "--search-path", dir / "empty"});
  ASSERT_TRUE(loop.runUntil([&] { return run.result.has_value(); }, 60s));
  EXPECT_TRUE(run.result->engineMissing()) << run.result->status << " " << run.result->error;
  EXPECT_EQ(run.result->missingPackages,
            (std::vector<std::string>{"clamav", "clamdscan", "clamav-freshclam", "clamav-daemon"}));
  EXPECT_EQ(EngineSetupRunner::aptCommand(run.result->missingPackages),
            "sudo apt install clamav clamdscan clamav-freshclam clamav-daemon");
  EXPECT_NE(run.result->error.find("ClamAV is not installed"), std::string::npos) << run.result->error;
}

TEST(EngineSetupRunner, LinesArriveInOrderAndAStopEndsTheInstaller) {
  test::TempDir dir;
  const std::string script = dir / "setup";
  const std::string printed = dir / "printed";
  // The unfinished last line is written before the stop: a stop that ended
  // the shell before its printf would lose it for a reason of its own.
  test::writeFile(script,
                  "#!/bin/sh\nprintf 'one\\r\\ntwo\\n'\necho oops >&2\nprintf 'three'\n: > '" + printed +
                      "'\nexec sleep 30\n",
                  0755);
  EventLoop loop;
  EngineSetupRunner runner(loop, script);
  SetupRun run;
  start(runner, loop, run, {});
  // The three lines may be "one", "two" and "oops", since "three" has no line end yet. The marker
  // file is what shows that it was written.
  ASSERT_TRUE(loop.runUntil([&] { return run.lines.size() >= 3 && test::exists(printed); }, 60s));
  runner.stop();
  ASSERT_TRUE(loop.runUntil([&] { return run.result.has_value(); }, 60s));
  EXPECT_TRUE(run.result->signaled);
  EXPECT_FALSE(run.result->succeeded());
  std::vector<std::string> out;
  // "oops" comes from the error stream, whose place among the output lines is not fixed, so it is
  // left out before the order is compared.
  for (const auto& line : run.lines)
    if (line != "oops") out.push_back(line);
  EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(EngineSetupRunner, AMissingInstallerIsAResultNotAHang) {
  EventLoop loop;
  EngineSetupRunner runner(loop, "/nonexistent/korvane-engine-setup");
  SetupRun run;
  // A program that cannot be started is reported through the same callback, with started false and
  // its path in the error.
  start(runner, loop, run, {});
  ASSERT_TRUE(loop.runUntil([&] { return run.result.has_value(); }, 10s));
  EXPECT_FALSE(run.result->started);
  EXPECT_NE(run.result->error.find("/nonexistent/korvane-engine-setup"), std::string::npos) << run.result->error;
}

TEST(EngineSetupRunner, DestroyingTheRunnerStopsTheInstallerAndDeliversNothing) {
  test::TempDir dir;
  const std::string script = dir / "setup";
  test::writeFile(script, "#!/bin/sh\necho started\nexec sleep 30\n", 0755);
  EventLoop loop;
  SetupRun run;
  const auto begun = std::chrono::steady_clock::now();
  {
    // The inner block destroys the runner while the script still sleeps.
    EngineSetupRunner runner(loop, script);
    start(runner, loop, run, {});
    loop.runUntil([&] { return !run.lines.empty(); }, 10s);
  }
  // The script would sleep for 30 seconds, so ending within 10 shows that the destructor did not
  // wait for it to finish by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
  ASSERT_TRUE(test::runTasksPostedSoFar(loop));  // the runner is gone: what it posted has run
  EXPECT_FALSE(run.result);
}

// An installer that ignores SIGTERM: quitting kills it after a grace period
// instead of waiting for it for ever.
TEST(EngineSetupRunner, AnInstallerThatIgnoresTheStopDoesNotHoldUpQuitting) {
  test::TempDir dir;
  const std::string script = dir / "setup";
  const std::string pidFile = dir / "setup.pid";
  // The trap is set before the process number is written. Once the file has content, the script is
  // sure to ignore SIGTERM, and the test may begin to quit.
  test::writeFile(script, "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile + "'\nwhile :; do sleep 0.1; done\n", 0755);
  EventLoop loop;
  SetupRun run;
  auto runner = std::make_unique<EngineSetupRunner>(loop, script);
  start(*runner, loop, run, {});
  ASSERT_TRUE(loop.runUntil([&] { return !test::readFile(pidFile).empty(); }, 60s));
  const pid_t pid = static_cast<pid_t>(std::stol(test::readFile(pidFile)));
  // The destructor runs on another thread so that this one can put a limit on the wait.
  auto destroyed = std::async(std::launch::async, [&runner] { runner.reset(); });
  const bool quit = destroyed.wait_for(60s) == std::future_status::ready;
  if (!quit) kill(pid, SIGKILL);  // free the waiting destructor so that the test can end
  destroyed.wait();
  EXPECT_TRUE(quit) << "the destructor waited for an installer that ignored SIGTERM";
  // Signal 0 is not delivered; it only asks whether the process exists. A dead child that was not
  // yet waited for still counts as existing, so the runner must have collected it too.
  EXPECT_NE(kill(pid, 0), 0) << "the installer was left running";
  ASSERT_TRUE(test::runTasksPostedSoFar(loop));  // the runner is gone: what it posted has run
  EXPECT_FALSE(run.result);
}

TEST(EngineSetupRunner, AnInstallerThatOutrunsItsTimeLimitIsStopped) {
  test::TempDir dir;
  const std::string script = dir / "setup";
  test::writeFile(script, "#!/bin/sh\nexec sleep 60\n", 0755);
  EventLoop loop;
  EngineSetupRunner runner(loop, script);
  // Far below the 60 seconds the script sleeps, so only the limit can end it in time.
  runner.setTimeLimit(300ms);
  SetupRun run;
  start(runner, loop, run, {});
  ASSERT_TRUE(loop.runUntil([&] { return run.result.has_value(); }, 60s));
  EXPECT_TRUE(run.result->timedOut);
  EXPECT_FALSE(run.result->succeeded());
  EXPECT_NE(run.result->error.find("did not end within"), std::string::npos) << run.result->error;
}

TEST(EngineSetupRunner, OnlyDebianPackageNamesAreTaken) {
  // The word "install" also appears earlier in the message, yet only the name after the apt
  // command is taken.
  EXPECT_EQ(EngineSetupRunner::packagesNamedIn("korvane-engine-setup: ClamAV is not installed (no clamd); install "
                                               "the Debian packages with: sudo apt install clamav-daemon\n"),
            std::vector<std::string>{"clamav-daemon"});
  // Options, paths, shell syntax and capital letters are dropped, and the names after them are
  // still found. Plus signs and dots are allowed, as in g++ and lib.a.
  EXPECT_EQ(EngineSetupRunner::packagesNamedIn("sudo apt install clamav --reinstall ../x $(rm) Clamav g++ lib.a"),
            (std::vector<std::string>{"clamav", "g++", "lib.a"}));
  EXPECT_TRUE(EngineSetupRunner::packagesNamedIn("nothing to install").empty());
}
