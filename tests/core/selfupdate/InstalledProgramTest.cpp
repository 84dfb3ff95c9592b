/*
 * Runs a real child process from a copied executable, then replaces or deletes the file beneath it
 * and asks whether the running program is still the one on disk. One test asks directly by process
 * id; the other lets a watch report through the run loop.
 */
#include "core/selfupdate/InstalledProgram.h"

#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace korvane;
using selfupdate::InstalledProgram;
using namespace std::chrono_literals;

namespace {

process::SpawnOptions quiet() {
  process::SpawnOptions options;
  options.output = options.error = process::Stream::Null;
  return options;
}

// A program in a folder of its own, replaced the way a package manager does it.
class InstalledCopy {
 public:
  InstalledCopy() { test::writeFile(path, test::readFile("/bin/sleep"), 0755); }
  void upgrade() {
    // The new file is written beside the old one and renamed over it, so the path leads to a
    // different file while the running process keeps the old one. Writing into the old file would
    // not give that change.
    test::writeFile(folder / ".new", test::readFile("/bin/sleep"), 0755);
    std::rename((folder / ".new").c_str(), path.c_str());
  }
  // Must precede path, whose initializer uses it.
  test::TempDir folder;
  std::string path = folder / "korvane";
};

}  // namespace

TEST(InstalledProgram, NoticesAProgramReplacedOrRemovedWhileItRuns) {
  EXPECT_FALSE(InstalledProgram::replacedOnDisk());
  for (const char* change : {"upgraded", "removed"}) {
    InstalledCopy program;
    process::ChildProcess running;
    // A false result from start means success. The argument keeps the child asleep for 30 seconds,
    // longer than the checks need.
    ASSERT_FALSE(running.start(program.path, {"30"}, quiet()));
    EXPECT_FALSE(InstalledProgram::replacedOnDisk(running.pid())) << change;
    if (std::string(change) == "upgraded")
      program.upgrade();
    else
      std::remove(program.path.c_str());
    EXPECT_TRUE(InstalledProgram::replacedOnDisk(running.pid())) << change;
    running.terminate();
    running.waitForExit();
  }
}

TEST(InstalledProgram, AWatchSaysSoOnceOnTheRunLoop) {
  InstalledCopy program;
  process::ChildProcess running;
  ASSERT_FALSE(running.start(program.path, {"30"}, quiet()));
  EventLoop loop;
  int told = 0;
  selfupdate::ReplacementWatch watch(
      loop, 10ms, [&] { ++told; }, running.pid());
  // The condition is never true, so the loop runs for the full 50ms, several times the watch's
  // 10ms interval.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(told, 0);
  program.upgrade();
  EXPECT_TRUE(loop.runUntil([&] { return told > 0; }, 5s));
  // Gives the watch further intervals in which a repeated report would show.
  loop.runUntil([] { return false; }, 60ms);
  EXPECT_EQ(told, 1);
  running.terminate();
  running.waitForExit();
}
