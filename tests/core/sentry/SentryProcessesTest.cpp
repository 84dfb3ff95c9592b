#include "core/sentry/SentryProcesses.h"

#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using core::SentryProcesses;
using process::ProcessEntry;
using namespace std::chrono_literals;

extern char** environ;

namespace {

ProcessEntry entry(std::string exe, std::string command, std::optional<uid_t> uid) {
  ProcessEntry e;
  e.executablePath = std::move(exe);
  e.command = std::move(command);
  e.userID = uid;
  return e;
}

std::string commOf(pid_t pid) {
  std::string comm = test::readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

process::SpawnOptions quiet() {
  process::SpawnOptions options;
  options.output = options.error = process::Stream::Null;
  return options;
}

bool eventually(const std::function<bool()>& condition) {
  // A bound for a loaded machine only: the condition ends the wait.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Programs named as the tests need, each a copy of sleep(1); a name unique to
// this test run, so that other tests' processes never answer for ours.
class NamedPrograms {
 public:
  NamedPrograms() { chmod(folder_.path().c_str(), 0755); }
  std::string make(const std::string& name) {
    const std::string path = folder_ / name;
    test::writeFile(path, test::readFile("/bin/sleep"), 0755);
    return path;
  }
  const std::string base = "kvs" + std::to_string(getpid());  // at most 10 of comm's 15 bytes

 private:
  test::TempDir folder_;
};

}  // namespace

TEST(SentryProcesses, RulesOverATable) {
  const uid_t me = 1000, other = 1001;
  const std::string sentry = "/usr/bin/korvane-sentry";
  struct Case {
    const char* what;
    std::vector<ProcessEntry> table;
    bool sentryRunning;  // isSentryRunning
    bool prefixRunning;  // checkIfRunningApplication("korvane-sentry")
  } cases[] = {
      {"ours", {entry(sentry, "korvane-sentry", me)}, true, true},
      {"replaced on disk by an upgrade", {entry(sentry + " (deleted)", "korvane-sentry", me)}, true, true},
      {"another user's", {entry(sentry, "korvane-sentry", other)}, false, false},
      {"no user id", {entry(sentry, "korvane-sentry", std::nullopt)}, false, false},
      {"zombie or kernel thread: no executable", {entry("", "korvane-sentry", me)}, false, false},
      {"a longer name", {entry("/opt/korvane-sentry 2", "korvane-sentry ", me)}, false, true},
      {"a shorter name", {entry("/usr/bin/korvane", "korvane", me)}, false, false},
      {"the name in a folder only", {entry("/korvane-sentry/bin/other", "other", me)}, false, false},
      {"among others", {entry("/bin/bash", "bash", me), entry(sentry, "korvane-sentry", me)}, true, true},
      {"nothing", {}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SentryProcesses::isSentryRunning(c.table, me), c.sentryRunning) << c.what;
    EXPECT_EQ(SentryProcesses::checkIfRunningApplication(c.table, me, "korvane-sentry"), c.prefixRunning) << c.what;
  }
  // The kernel's command name stops at 15 bytes; the executable's name does not.
  const std::vector<ProcessEntry> long_ = {entry("/usr/bin/korvane-sentry-helper", "korvane-sentry-", me)};
  EXPECT_TRUE(SentryProcesses::checkIfRunningApplication(long_, me, "korvane-sentry-help"));
  EXPECT_FALSE(SentryProcesses::checkIfRunningApplication(long_, me, ""));
}

TEST(SentryProcesses, SeesOurRunningProgramByItsExactNameAndItsPrefix) {
  NamedPrograms programs;
  const std::string exact = programs.make(programs.base);
  const std::string longer = programs.make(programs.base + " 2");
  EXPECT_FALSE(SentryProcesses::isSentryRunning(programs.base));
  EXPECT_FALSE(SentryProcesses::checkIfRunningApplication(programs.base));

  process::ChildProcess second;
  ASSERT_FALSE(second.start(longer, {"30"}, quiet()));
  ASSERT_TRUE(eventually([&] { return SentryProcesses::checkIfRunningApplication(programs.base); }));
  EXPECT_FALSE(SentryProcesses::isSentryRunning(programs.base));

  process::ChildProcess sentry;
  ASSERT_FALSE(sentry.start(exact, {"30"}, quiet()));
  EXPECT_TRUE(eventually([&] { return SentryProcesses::isSentryRunning(programs.base); }));
  sentry.terminate();
  sentry.waitForExit();
  second.terminate();
  second.waitForExit();
  EXPECT_FALSE(SentryProcesses::isSentryRunning(programs.base));
  EXPECT_FALSE(SentryProcesses::checkIfRunningApplication(programs.base));
}

TEST(SentryProcesses, AnotherUsersMonitorAndAZombieDoNotCount) {
  NamedPrograms programs;
  const std::string program = programs.make(programs.base);

  process::ChildProcess others;
  if (geteuid() == 0) {
    ASSERT_FALSE(others.start("/usr/bin/setpriv",
                              {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "30"}, quiet()));
    ASSERT_TRUE(eventually([&] { return commOf(others.pid()) == programs.base; }));
    EXPECT_FALSE(SentryProcesses::isSentryRunning(programs.base));
    EXPECT_FALSE(SentryProcesses::checkIfRunningApplication(programs.base));
  }

  // Ended but not yet reaped by its parent.
  pid_t zombie = 0;
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("0"), nullptr};
  ASSERT_EQ(posix_spawn(&zombie, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(eventually([&] {
    const std::string stat = test::readFile("/proc/" + std::to_string(zombie) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
  }));
  EXPECT_EQ(commOf(zombie), programs.base);
  EXPECT_FALSE(SentryProcesses::isSentryRunning(programs.base));
  EXPECT_FALSE(SentryProcesses::checkIfRunningApplication(programs.base));
  waitpid(zombie, nullptr, 0);
}
