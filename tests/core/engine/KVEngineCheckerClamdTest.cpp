/*
 * Exercises how the checker starts a clamd daemon, finds its socket, talks to it and quits it.
 * Some tests build a real per-user engine with the setup program; others need only a config file,
 * a stub script or a silent socket. Outcomes of start and quit requests reach the delegate through
 * the main loop, so those tests run the loop until a report arrives, while questions about the
 * socket are answered directly to the caller. The harness points the data and runtime folders into
 * a temporary folder before it makes the checker, and a guard ends any real daemon a test leaves
 * behind.
 */
#include "core/engine/KVClamdConfig.h"
#include "core/engine/KVEngineChecker.h"
#include "platform/base/EngineConfig.h"

#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"
#include "tests/core/engine/RecordingCheckerDelegate.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace korvane::core {
namespace {

using test::RecordingCheckerDelegate;
using test::TempDir;

// Signal 0 delivers nothing and only tests whether the process can be signalled. Ids of 0 and
// below would address process groups, so they are ruled out first, along with 1.
bool alive(pid_t pid) { return pid > 1 && kill(pid, 0) == 0; }

bool waitUntilGone(pid_t pid) {
  // At most 600 waits of 50 ms, about 30 seconds. The check after the loop decides, so a process
  // that ends during the last wait still counts as gone.
  for (int i = 0; i < 600 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !alive(pid);
}

// Ends, by the id in its pid file, a daemon the test started and did not stop.
struct DaemonGuard {
  std::string pidFile;
  // Read afresh at each call, so after a restart it gives the newer daemon. Text that is not empty
  // must begin with a number, since std::stol throws otherwise.
  std::optional<pid_t> pid() const {
    const std::string text = test::readFile(pidFile);
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }
  ~DaemonGuard() {
    if (auto id = pid(); id && alive(*id)) {
      // SIGTERM gives the daemon a chance to end in order; SIGKILL follows only if it is still
      // there after the wait.
      kill(*id, SIGTERM);
      if (!waitUntilGone(*id)) kill(*id, SIGKILL);
    }
  }
};

// Member order matters. The environment is set before the checker is built, and since members are
// destroyed in reverse, the checker goes first, while its delegate, its loop and the folder still
// exist.
struct Harness {
  TempDir dir;
  test::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
  std::string prefix = dir / "engine";
  RecordingCheckerDelegate delegate{prefix};
  EventLoop mainLoop;
  KVEngineChecker checker{delegate, mainLoop, {"Korvane Sentry", "0.1.0"}};

  Harness() {
    test::makeFolder(dir / "run");
    // The XDG rules want the runtime folder open to its owner only, so the mode is set explicitly
    // whatever the umask left.
    chmod((dir / "run").c_str(), 0700);
    checker.start();
  }
  void startClamdAndWait() {
    // Counting from the present number makes a second start wait for its own report; a plain "any
    // report" would be met at once by the first one's.
    const std::size_t before = delegate.reportCount();
    checker.startClamd();
    ASSERT_TRUE(mainLoop.runUntil([&] { return delegate.reportCount() > before; }, std::chrono::seconds(120)));
  }
  // The per-user engine, with the test signatures as the system's definitions.
  void setUpPerUserEngine() {
    test::TestEngine signatures(dir / "signatures");
    const auto setup = process::runToEnd(std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-engine-setup",
                                         {"--prefix", prefix, "--system-database", signatures.databaseFolder()});
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->status.code, 0) << setup->error;
  }
  void writeConfig(const std::string& text) {
    test::makeFolder(prefix + "/etc");
    test::writeFile(prefix + "/etc/clamd.conf", text);
  }
};

TEST(KVEngineCheckerClamd, ThePerUserEngineRunsADaemonThatAnswersScansAndQuits) {
  Harness h;
  // An ASSERT inside a helper leaves only the helper, so this wrapper is what ends the test when
  // the setup fails.
  ASSERT_NO_FATAL_FAILURE(h.setUpPerUserEngine());
  // Declared after the harness and so destroyed before it, while the pid file is still in the
  // temporary folder.
  DaemonGuard guard{h.prefix + "/run/clamd.pid"};

  h.startClamdAndWait();
  EXPECT_EQ(h.delegate.summary().back(), "clamdStarted");
  const auto socket = engineconfig::localSocket(test::readFile(h.prefix + "/etc/clamd.conf"));
  ASSERT_TRUE(socket);
  EXPECT_EQ(h.checker.clamdSocket(), socket);
  EXPECT_TRUE(h.checker.clamdRunning());
  EXPECT_TRUE(h.checker.clamdResponding());
  EXPECT_TRUE(test::clamdAnswersPing(*socket));

  // The space in the name shows that the path travels as one argument and comes back whole in the
  // scan's output.
  const std::string sample = h.dir / "infected sample";
  test::TestEngine::writeInfectedFile(sample);
  const auto scan = process::runToEnd(h.prefix + "/bin/clamdscan", {"--no-summary", sample});
  ASSERT_TRUE(scan);
  // clamdscan exits with 1 when it finds something; 0 would mean nothing found and 2 an error.
  EXPECT_EQ(scan->status.code, 1) << scan->output << scan->error;
  EXPECT_EQ(scan->output, sample + ": " + test::TestEngine::kSignatureName + " FOUND\n");

  // Taken before the quit, because the pid file may be gone once the daemon has ended.
  const auto firstPid = guard.pid();
  ASSERT_TRUE(firstPid);
  h.checker.quitClamd();
  ASSERT_TRUE(h.mainLoop.runUntil([&] { return h.delegate.has("clamdQuit"); }, std::chrono::seconds(30)));
  EXPECT_EQ(h.delegate.summary().back(), "clamdQuit:stopped");
  // The report and the process are checked separately: "stopped" must also mean that the process
  // is gone.
  EXPECT_TRUE(waitUntilGone(*firstPid));
  EXPECT_FALSE(h.checker.clamdResponding());

  // Started again, and this time stopped by its pid.
  h.startClamdAndWait();
  EXPECT_EQ(h.delegate.summary().back(), "clamdStarted");
  const auto secondPid = guard.pid();
  ASSERT_TRUE(secondPid);
  // A different id shows that a new daemon was started and that the first one was not merely
  // reported again.
  EXPECT_NE(secondPid, firstPid);
  kill(*secondPid, SIGTERM);
  EXPECT_TRUE(waitUntilGone(*secondPid));
}

// clamd's launcher waits for the daemon's word that it serves, which a busy
// machine can lose: a daemon of ours that answers has started, and the
// launcher left waiting is ended.
TEST(KVEngineCheckerClamd, ADaemonThatAnswersHasStartedWhateverItsLauncherDoes) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(h.setUpPerUserEngine());
  DaemonGuard guard{h.prefix + "/run/clamd.pid"};
  ASSERT_EQ(rename((h.prefix + "/sbin/clamd").c_str(), (h.prefix + "/sbin/clamd.real").c_str()), 0);
  const std::string launcherPid = h.dir / "launcher.pid";
  test::writeFile(h.prefix + "/sbin/clamd",
                  "#!/bin/sh\necho $$ > '" + launcherPid + "'\n'" + h.prefix +
                      "/sbin/clamd.real' --foreground=yes &\nwhile :; do sleep 1; done\n",
                  0755);

  h.startClamdAndWait();  // the launcher never ends by itself
  EXPECT_EQ(h.delegate.summary().back(), "clamdStarted");
  EXPECT_TRUE(h.checker.clamdResponding());
  const pid_t launcher = static_cast<pid_t>(std::stol(test::readFile(launcherPid)));
  EXPECT_TRUE(waitUntilGone(launcher)) << "the launcher was left waiting";
}

TEST(KVEngineCheckerClamd, ADaemonThatDoesNotComeUpFailsToStart) {
  Harness h;
  h.writeConfig("LocalSocket " + h.dir / "never.sock" + "\n");
  h.startClamdAndWait();  // no sbin/clamd at all
  test::makeFolder(h.prefix + "/sbin");
  test::writeFile(h.prefix + "/sbin/clamd", "#!/bin/sh\necho 'ERROR: cannot load' >&2\nexit 1\n", 0755);
  h.startClamdAndWait();
  const auto calls = h.delegate.summary();
  // Comparing the whole list shows that a missing program and one that exits with 1 each give
  // exactly one report, with nothing in between.
  EXPECT_EQ(calls, (std::vector<std::string>{"clamdFailedToStart", "clamdFailedToStart"}));
  for (const auto& call : h.delegate.calls()) EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST(KVEngineCheckerClamd, ADaemonThatNeverRepliesCostsTheCallerABoundedWait) {
  Harness h;
  const std::string path = h.dir / "silent.sock";
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte less than its size is copied, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);  // the kernel completes the connection; nobody ever answers
  h.writeConfig("LocalSocket " + path + "\n");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(h.checker.clamdResponding());  // connected and written: the reply is not examined
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  close(server);
}

TEST(KVEngineCheckerClamd, SocketFailuresAreReportedAndAnswerFalse) {
  // A file name of this length fills sun_path by itself, so with the folder in front the path
  // cannot fit, however short the temporary folder's name is.
  const std::size_t limit = sizeof(sockaddr_un{}.sun_path);
  struct Case {
    std::string socketPath;
    std::string stderrText;
  };
  TempDir names;
  const Case cases[] = {
      {names / "missing.sock", "connect(): No such file or directory\n"},
      {names / std::string(limit, 'x'), "connect(): File name too long\n"},  // refused, never cut short
  };
  for (const auto& item : cases) {
    Harness h;
    h.writeConfig("LocalSocket " + item.socketPath + "\n");
    // Both streams are captured because the failure is split: the message naming the socket goes
    // to standard output, the system's reason to standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.checker.talkToClamdWithCommand("PING"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Error, can't connect to clamd through " + item.socketPath + ".\n");
    EXPECT_EQ(err, item.stderrText);
  }
}

TEST(KVEngineCheckerClamd, AStandardOutputNobodyReadsDoesNotEndTheProgram) {
  // A program started from a desktop session may have its output on a pipe
  // whose reader has gone; the failure message must not raise SIGPIPE.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so the test runner keeps its own output. With the read end
  // closed, a write to the pipe raises SIGPIPE, and death by that signal would not match an exit
  // with 0. The child exits with 0 when the contact failed as expected, 1 if something answered
  // and 2 without a pipe. The inner scope destroys the harness first, since _exit runs no
  // destructors.
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        bool answered;
        {
          Harness h;
          h.writeConfig("LocalSocket " + h.dir / "missing.sock" + "\n");
          answered = h.checker.talkToClamdWithCommand("PING");
        }
        _exit(answered ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(KVEngineCheckerClamd, WithoutASocketLineNothingIsContacted) {
  // Two ways to have no local socket: no config file at all, and one that names only a TCP port.
  for (const std::optional<std::string>& config :
       {std::optional<std::string>(), std::optional<std::string>("TCPSocket 3310\n")}) {
    Harness h;
    if (config) h.writeConfig(*config);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(h.checker.clamdResponding());
    // A failed connection prints a message, so silence shows that none was tried.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(h.checker.clamdSocket());
  }
}

TEST(KVEngineCheckerClamd, TheSocketLocationIsKeptOnceFound) {
  Harness h;
  // The line is commented out and its path is still expected as the location.
  h.writeConfig("#LocalSocket " + h.dir / "a.sock" + "\n");
  h.checker.discernClamdSocketLocation();
  EXPECT_EQ(h.checker.clamdSocket(), h.dir / "a.sock");
  h.writeConfig("LocalSocket " + h.dir / "b.sock" + "\n");
  testing::internal::CaptureStdout();
  // Nothing listens on either path, so the answer does not matter; the failure message is used to
  // see which one was tried.
  h.checker.clamdResponding();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("a.sock"), std::string::npos);
  EXPECT_EQ(h.checker.clamdSocket(), h.dir / "a.sock");
}

TEST(KVEngineCheckerClamd, TheDistributionsEngineUsesEtcClamav) {
  const std::string text = test::readFile("/etc/clamav/clamd.conf");
  if (text.empty()) GTEST_SKIP() << "no /etc/clamav/clamd.conf here";
  // With the prefix /usr the config is expected under /etc/clamav and not in an etc folder below
  // the prefix. The lookup runs in the caller, so the checker is not started.
  RecordingCheckerDelegate delegate("/usr");
  EventLoop mainLoop;
  KVEngineChecker checker(delegate, mainLoop, {"Korvane", "0.1.0"});
  checker.discernClamdSocketLocation();
  EXPECT_EQ(checker.clamdSocket(), engineconfig::localSocket(text));
}

TEST(KVEngineCheckerClamd, ARunningClamdscanOrAnotherClamdIsNotOurs) {
  TempDir dir;
  // An executable whose path holds "clamd" (once taken for a daemon): a copy of sleep named clamdscan.
  const std::string fake = dir / "clamdscan";
  test::writeFile(fake, test::readFile("/bin/sleep"), 0755);
  process::ChildProcess child;
  // An empty optional means that the child was started; a value is the error.
  ASSERT_EQ(child.start(fake, {"30"}), std::nullopt);
  RecordingCheckerDelegate delegate(dir / "no-engine");
  EventLoop mainLoop;
  KVEngineChecker checker(delegate, mainLoop, {"Korvane", "0.1.0"});
  // An EXPECT, so that the child below is still ended and reaped when this fails.
  EXPECT_FALSE(checker.clamdRunning());
  child.terminate();
  child.waitForExit();
}

}  // namespace
}  // namespace korvane::core
