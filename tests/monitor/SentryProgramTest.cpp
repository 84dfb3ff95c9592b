// The real korvane-sentry under a virtual X server and a private session bus,
// with a per-user engine and a test signature: what is written into a watched
// folder is scanned through its own clamd, and quitting stops that clamd.
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/process/ChildProcess.h"
#include "tests/monitor/ProgramProcesses.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

#include <unistd.h>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const char* kVersionLine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";
const std::string kSentry = std::string(KORVANE_TEST_BIN_DIR) + "/korvane-sentry";

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class SentryProgram : public ::testing::Test {
 protected:
  SentryProgram() : xdg_(temp_.path()) {
    test::makeFolder(temp_ / "watched");
    test::makeFolder(temp_ / "watched/inbox");
    // The per-user engine, except that "-V" also names a definitions version
    // (the official daily database that would give one cannot exist offline).
    engine_ = std::make_unique<test::TestEngine>(temp_ / "data/korvane/engine");
    engine_->answerVersionWith(std::string(kVersionLine));
    prefs::UserDefaults shared(identifiers::kApp);
    plist::Array folders{plist::Dictionary{{"pathName", temp_ / "watched"}, {"WatchSubdirs", true}}};
    shared.set(core::keys::kSentryFolderArray, folders);
    shared.set(core::keys::kUpdateDefsOnLaunch, false);
    EXPECT_FALSE(shared.synchronize().has_value());
  }

  ~SentryProgram() override {
    if (sentryPid_ > 0 && !test::isGone(sentryPid_)) kill(sentryPid_, SIGKILL);
    if (runner_.joinable()) {
      if (!wrapperEnded_) {
        for (pid_t pid : test::descendantsOf(wrapperPid_)) kill(pid, SIGKILL);
        wrapper_.terminate();
      }
      runner_.join();
    }
    // Our clamd, should the monitor have left it: the one its pid file names.
    test::killOurClamd(engine_->clamdConfig());
  }

  // The engine as a fresh per-user one is here: "-V" names no definitions
  // version, and its only definitions are a local signature file.
  void useLocalSignaturesOnly() {
    engine_->replaceProgram("bin/clamscan", "#!/bin/sh\nexec " + test::TestEngine::systemProgram("clamscan") +
                                                " --database='" + engine_->databaseFolder() + "' \"$@\"\n");
  }

  // offline: in a network namespace of its own (root only).
  void start(bool offline = false) {
    process::SpawnOptions options;
    options.output = process::Stream::Null;
    options.error = process::Stream::Null;
    options.environment = {"KORVANE_SYSLOG_CAPTURE=" + syslog(), "QT_QPA_PLATFORM=xcb"};
    if (offline) {
      ASSERT_FALSE(wrapper_.start("/usr/bin/unshare",
                                  {"-n", "/usr/bin/xvfb-run", "-a", "dbus-run-session", "--", kSentry}, options));
    } else {
      ASSERT_FALSE(wrapper_.start("/usr/bin/xvfb-run", {"-a", "dbus-run-session", "--", kSentry}, options));
    }
    wrapperPid_ = wrapper_.pid();
    runner_ = std::thread([this] {
      wrapper_.waitForExit();
      wrapperEnded_ = true;
    });
    ASSERT_TRUE(waitFor([&] { return (sentryPid_ = test::descendantRunning(wrapperPid_, kSentry)) > 0; }, 30s));
  }

  std::string syslog() const { return temp_ / "syslog"; }
  std::string scanLog() const { return temp_ / "state/korvane/KorvaneSentry-scan.log"; }
  bool said(const std::string& text) const { return test::readFile(syslog()).find(text) != std::string::npos; }

  test::TempDir temp_;
  test::PrivateXdgHome xdg_;
  std::unique_ptr<test::TestEngine> engine_;
  process::ChildProcess wrapper_;
  std::thread runner_;
  pid_t wrapperPid_ = 0;
  std::atomic<bool> wrapperEnded_{false};
  pid_t sentryPid_ = 0;
};

}  // namespace

TEST_F(SentryProgram, AnInfectedFileInAWatchedFolderIsFoundInTheMonitorsLogAndQuitStopsItsClamd) {
  start();
  ASSERT_TRUE(waitFor([&] { return said("Watching 2 folders"); }, 90s)) << test::readFile(syslog());
  EXPECT_TRUE(test::clamdAnswersPing(engine_->socketPath()));

  test::TestEngine::writeInfectedFile(temp_ / "watched/inbox/invoice.pdf.exe");
  test::writeFile(temp_ / "watched/clean.txt", "nothing to see");
  ASSERT_TRUE(waitFor(
      [&] { return test::readFile(scanLog()).find("invoice.pdf.exe: Korvane.Test.Pattern") != std::string::npos; },
      60s))
      << "scan log:\n"
      << test::readFile(scanLog()) << "\nsystem log:\n"
      << test::readFile(syslog());
  // The scan log is written as the engine prints; the detection may be reported a moment later.
  EXPECT_TRUE(
      waitFor([&] { return said("Found Korvane.Test.Pattern in " + temp_ / "watched/inbox/invoice.pdf.exe"); }, 30s));
  EXPECT_EQ(test::readFile(scanLog()).find("clean.txt: Korvane"), std::string::npos);

  // SIGTERM quits as the menu does: our clamd is stopped, nothing is left behind.
  const pid_t clamd = test::ourClamd(engine_->clamdConfig());
  EXPECT_GT(clamd, 0);
  ASSERT_EQ(kill(sentryPid_, SIGTERM), 0);
  EXPECT_TRUE(waitFor([&] { return test::isGone(sentryPid_); }, 30s));
  EXPECT_TRUE(waitFor([&] { return clamd > 0 && test::isGone(clamd); }, 30s));
  EXPECT_FALSE(test::clamdAnswersPing(engine_->socketPath()));
}

// A first start without a network: the engine has only a local signature
// file and no official version; the monitor asks nothing, watches, and detects.
TEST_F(SentryProgram, OfflineWithLocalSignaturesOnlyItWatchesAndDetects) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  useLocalSignaturesOnly();
  start(/*offline=*/true);
  ASSERT_TRUE(waitFor([&] { return said("Watching 2 folders"); }, 90s)) << test::readFile(syslog());
  EXPECT_TRUE(said("the engine loaded 1 signatures"));
  EXPECT_FALSE(said("no virus definitions"));
  test::TestEngine::writeInfectedFile(temp_ / "watched/inbox/invoice.pdf.exe");
  EXPECT_TRUE(
      waitFor([&] { return said("Found Korvane.Test.Pattern in " + temp_ / "watched/inbox/invoice.pdf.exe"); }, 60s))
      << test::readFile(syslog());
  ASSERT_EQ(kill(sentryPid_, SIGTERM), 0);
  EXPECT_TRUE(waitFor([&] { return test::isGone(sentryPid_); }, 30s));
}
