// Which clamd the checker stops: only the one the engine's pid file names,
// of this user, whose executable is a clamd; and it is stopped by its pid
// when it ignores QUIT.
#include "core/engine/KVEngineChecker.h"

#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"
#include "tests/core/engine/RecordingCheckerDelegate.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {
namespace {

using test::RecordingCheckerDelegate;
using test::TempDir;
using namespace std::chrono_literals;

// Nobody listens on the socket, so QUIT is never waited for; a process asked
// to end by a signal may take long on a busy machine.
KVEngineChecker::Limits shortLimits() {
  KVEngineChecker::Limits limits;
  limits.daemonQuit = 30s;
  limits.socketReply = 300ms;
  return limits;
}

// An engine prefix whose clamd configuration names a pid file and a socket
// nobody listens on, and a program named clamd (a copy of sleep) to stand in
// for the daemon: it never answers QUIT.
struct OwnDaemon {
  TempDir dir;
  std::string prefix = dir / "engine";
  std::string pidFile = dir / "engine/run/clamd.pid";
  std::string fakeClamd = dir / "fake/clamd";
  RecordingCheckerDelegate delegate{prefix};
  EventLoop mainLoop;
  KVEngineChecker checker{delegate, mainLoop, {"Korvane Sentry", "0.1.0"}, shortLimits()};

  OwnDaemon() {
    chmod(dir.path().c_str(), 0755);
    test::makeFolder(prefix + "/etc");
    test::makeFolder(prefix + "/run");
    test::makeFolder(dir / "fake");
    test::writeFile(prefix + "/etc/clamd.conf",
                    "LocalSocket " + (dir / "engine/run/nobody.sock") + "\nPidFile " + pidFile + "\n");
    test::writeFile(fakeClamd, test::readFile("/bin/sleep"), 0755);
    checker.start();
  }
  void namePid(pid_t pid) { test::writeFile(pidFile, std::to_string(pid) + "\n"); }
  // Starts the stand-in daemon for a minute, names it in the pid file and lets the checker look.
  [[nodiscard]] bool startAndProbe(process::ChildProcess& daemon) {
    if (daemon.start(fakeClamd, {"60"})) return false;
    namePid(daemon.pid());
    checker.probeClamd();
    return mainLoop.runUntil([&] { return delegate.has("clamdProbed"); }, 30s);
  }
  std::string quit() {
    const std::size_t before = delegate.calls().size();
    checker.quitClamd();
    EXPECT_TRUE(mainLoop.runUntil([&] { return delegate.calls().size() > before; }, 30s));
    return delegate.summary().back();
  }
};

bool running(process::ChildProcess& child) {
  siginfo_t info{};
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == 0;
}

TEST(KVOwnClamd, OursIgnoringQuitIsStoppedByItsPid) {
  OwnDaemon d;
  process::ChildProcess daemon;
  ASSERT_TRUE(d.startAndProbe(daemon));
  ASSERT_TRUE(d.checker.ownClamd());
  EXPECT_EQ(d.checker.ownClamd()->pid, daemon.pid());
  EXPECT_TRUE(d.checker.ownClamdRunning());
  EXPECT_EQ(d.quit(), "clamdQuit:stopped");
  const process::ExitStatus status = daemon.waitForExit();
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.code, SIGTERM);
  EXPECT_FALSE(d.checker.ownClamdRunning());
}

// A package upgrade replaces the program of a running daemon: the kernel then
// names its executable "... (deleted)", and it is still ours to stop.
TEST(KVOwnClamd, OursIsStillOursOnceAnUpgradeReplacedItsProgram) {
  OwnDaemon d;
  process::ChildProcess daemon;
  ASSERT_TRUE(d.startAndProbe(daemon));
  ASSERT_TRUE(d.checker.ownClamd());

  test::writeFile(d.fakeClamd + ".new", test::readFile("/bin/sleep"), 0755);
  ASSERT_EQ(rename((d.fakeClamd + ".new").c_str(), d.fakeClamd.c_str()), 0);
  EXPECT_TRUE(d.checker.ownClamdRunning());
  const std::size_t before = d.delegate.calls().size();
  d.checker.probeClamd();  // found afresh by its pid file
  ASSERT_TRUE(d.mainLoop.runUntil([&] { return d.delegate.calls().size() > before; }, 30s));
  ASSERT_TRUE(d.checker.ownClamd());
  EXPECT_EQ(d.checker.ownClamd()->executable, d.fakeClamd);

  EXPECT_EQ(d.quit(), "clamdQuit:stopped");
  EXPECT_FALSE(running(daemon));
  if (running(daemon)) daemon.terminate();
  const process::ExitStatus status = daemon.waitForExit();
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.code, SIGTERM);
}

TEST(KVOwnClamd, WhatIsNotOurClamdIsNeverStopped) {
  OwnDaemon d;
  // The pid file names a live process that is no clamd (a stale file whose
  // number was reused): it is left alone.
  process::ChildProcess other;
  ASSERT_FALSE(other.start("/bin/sleep", {"60"}));
  d.namePid(other.pid());
  EXPECT_EQ(d.quit(), "clamdQuit:stopped");  // nothing of ours was running
  EXPECT_TRUE(running(other));
  EXPECT_FALSE(d.checker.ownClamd());
  other.terminate();
  other.waitForExit();

  // A clamd of another user, named by the pid file, is not ours either.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  process::ChildProcess foreign;
  ASSERT_FALSE(
      foreign.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", d.fakeClamd, "60"}));
  // setpriv becomes the clamd stand-in; wait until it has.
  for (int i = 0; i < 3000 && test::readFile("/proc/" + std::to_string(foreign.pid()) + "/comm") != "clamd\n"; ++i)
    std::this_thread::sleep_for(10ms);
  d.namePid(foreign.pid());
  EXPECT_EQ(d.quit(), "clamdQuit:stopped");
  EXPECT_TRUE(running(foreign));
  foreign.terminate();
  foreign.waitForExit();
}

// The program quits while our daemon is being stopped, or just after asking
// for it: the daemon gets SIGTERM, and quitting waits for nothing (a daemon
// that ignores the signal would otherwise hold it up twice over the limit).
TEST(KVOwnClamd, QuittingDuringAStopSignalsTheDaemonWithoutWaiting) {
  for (const bool workerBusy : {true, false}) {
    SCOPED_TRACE(workerBusy ? "stop in hand" : "stop still queued");
    OwnDaemon d;
    const std::string termSeen = d.dir / (workerBusy ? "term-busy" : "term-queued");
    const std::string trapSet = termSeen + ".ready";
    test::writeFile(d.fakeClamd, test::readFile("/bin/sh"), 0755);
    process::ChildProcess daemon;
    ASSERT_FALSE(daemon.start(d.fakeClamd, {"-c", "trap \": > '" + termSeen + "'\" TERM\n: > '" + trapSet +
                                                      "'\nwhile :; do sleep 0.1; done"}));
    ASSERT_TRUE(d.mainLoop.runUntil([&] { return test::exists(trapSet); }, 60s));
    d.namePid(daemon.pid());
    KVEngineChecker::Limits limits;  // the programs' own limits
    auto checker = std::make_unique<KVEngineChecker>(d.delegate, d.mainLoop,
                                                     KVEngineChecker::Application{"Korvane Sentry", "0.1.0"}, limits);
    if (workerBusy) checker->start();
    checker->quitClamd();
    if (workerBusy) {
      ASSERT_TRUE(d.mainLoop.runUntil([&] { return test::exists(termSeen); }, 60s));
    }
    const auto quitting = std::chrono::steady_clock::now();
    checker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, limits.daemonQuit);
    EXPECT_TRUE(d.mainLoop.runUntil([&] { return test::exists(termSeen); }, 60s));
    EXPECT_TRUE(running(daemon));  // it ignored the signal, and nobody waited to send SIGKILL
    EXPECT_FALSE(d.delegate.has("clamdQuit"));
    kill(daemon.pid(), SIGKILL);
    daemon.waitForExit();
  }
}

TEST(KVOwnClamd, RequestsReturnAtOnceAndAHangingVersionCheckIsCutShort) {
  TempDir dir;
  const std::string prefix = dir / "engine";
  test::makeFolder(prefix + "/bin");
  test::makeFolder(prefix + "/sbin");
  test::writeFile(prefix + "/bin/clamscan", "#!/bin/sh\nexec sleep 60\n", 0755);
  test::writeFile(prefix + "/sbin/clamd", "#!/bin/sh\nexec sleep 60\n", 0755);
  RecordingCheckerDelegate delegate(prefix);
  EventLoop mainLoop;
  KVEngineChecker::Limits limits;
  limits.versionCheck = 2s;
  limits.daemonLaunch = 2s;
  KVEngineChecker checker(delegate, mainLoop, {"Korvane", "0.1.0"}, limits);
  checker.start();
  const auto began = std::chrono::steady_clock::now();
  checker.startClamd();
  checker.startCheck();
  checker.probeClamd();
  checker.quitClamd();
  // A request that waited for the first hanging job would take its whole limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, limits.daemonLaunch - 500ms);
  ASSERT_TRUE(mainLoop.runUntil([&] { return delegate.has("clamdQuit"); }, 60s));
  const auto summary = delegate.summary();
  ASSERT_GE(summary.size(), 4u);
  // In the order asked for; the check that never printed a version line asks to be tried again.
  EXPECT_EQ(summary[0], "clamdFailedToStart");
  EXPECT_EQ(summary[1], "engineCheckFailedTryAgain");
  EXPECT_EQ(summary[2].rfind("clamdProbed", 0), 0u);
  EXPECT_EQ(summary[3], "clamdQuit:stopped");
}

}  // namespace
}  // namespace korvane::core
