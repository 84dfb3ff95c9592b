/*
 * Runs the relaunch helper as a real child process and judges it by its exit status and by the
 * file its target program leaves behind. The helper gets a program path and a process id; run()
 * starts it with a given argument list and blocks until it has ended. The tests cover a process
 * still alive, one already gone, and argument lists that must be refused with exit code 2.
 */
#include "platform/process/ChildProcess.h"
#include "tests/monitor/ProgramProcesses.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const std::string kRelaunch = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-relaunch";

process::ExitStatus run(const std::vector<std::string>& args) {
  process::ChildProcess helper;
  EXPECT_FALSE(helper.start(kRelaunch, args));
  return helper.waitForExit();
}

}  // namespace

TEST(Relaunch, StartsTheProgramAgainOnlyAfterTheOldProcessEnded) {
  test::TempDir temp;
  const std::string marker = temp / "started";
  test::writeFile(temp / "program", "#!/bin/sh\necho started > '" + marker + "'\n", 0755);
  process::ChildProcess old;
  ASSERT_FALSE(old.start("/bin/sleep", {"1.5"}));
  const auto begun = std::chrono::steady_clock::now();
  // Reaped on a second thread because run() blocks this one: an ended child nobody waits for stays
  // a zombie, and its pid would still exist.
  std::thread reaper([&] { old.waitForExit(); });

  const auto status = run({temp / "program", std::to_string(old.pid())});
  reaper.join();
  EXPECT_TRUE(status.exited() && status.code == 0);
  // The sleep lasts 1500 ms, and begun is read slightly after it started, hence the 100 ms of
  // slack.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 1400ms);
  EXPECT_EQ(test::readFile(marker), "started\n");
}

TEST(Relaunch, AProcessAlreadyGoneStartsTheProgramAtOnce) {
  test::TempDir temp;
  test::writeFile(temp / "program", "#!/bin/sh\ntouch '" + temp / "started" + "'\n", 0755);
  process::ChildProcess old;
  ASSERT_FALSE(old.start("/bin/true", {}));
  const pid_t gone = old.pid();
  old.waitForExit();
  run({temp / "program", std::to_string(gone)});
  EXPECT_TRUE(test::exists(temp / "started"));
}

TEST(Relaunch, WrongArgumentsStartNothing) {
  test::TempDir temp;
  test::writeFile(temp / "data.txt", "not a program", 0644);
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"/bin/true"},
      {"/bin/true", "12x"},
      {"/bin/true", "-5"},
      {"relative/program", "1"},
      {temp / "data.txt", "1"},
      {temp / "missing", "1"},
      {"/bin/true", "1", "extra"},
  };
  for (const auto& args : wrong) {
    const auto status = run(args);
    EXPECT_TRUE(status.exited() && status.code == 2) << (args.empty() ? "" : args[0]);
  }
}
