/*
 * Drives a Dispatcher over real files in a temporary folder while time is virtual, so a tick comes
 * only when a test advances the loop by a second. A path enters through addToWaitingList, has its
 * size read, and is expected on readyList after a tick that finds it unchanged. The delegate's
 * ready flag then holds a scan back or lets it start, and its counter tells how often one started.
 * Each step waits until measuring() is false, or the next one would run ahead of a reading still
 * under way.
 */
#include "monitor/logic/dispatch/Dispatcher.h"

#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

struct Delegate : DispatcherDelegate {
  bool readyToScan() override { return ready; }
  void startScan() override { ++starts; }
  bool ready = true;
  int starts = 0;
};

void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

struct Dispatching : ::testing::Test {
  // Sizes are read off the loop's thread: each step waits for them.
  void add(const std::string& path) {
    dispatcher.addToWaitingList(path);
    sized();
  }
  void tick() {
    loop.advance(1000ms);
    sized();
  }
  // A failed ASSERT leaves only this helper: the test is marked failed, but its body runs on.
  void sized() {
    ASSERT_TRUE(loop.runUntil([&] { return !dispatcher.measuring(); }));
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  Delegate delegate;
  // Declared last because it refers to delegate and loop, and so is destroyed before them.
  Dispatcher dispatcher{delegate, loop};
};

}  // namespace

TEST_F(Dispatching, AFileStillGrowingWaitsUntilTheFirstTickAfterItsWritesStop) {
  const std::string file = temp / "download.part";
  append(file, "x");
  add(file);
  // The append follows the add, so each tick reads a size other than the recorded one: 5 against 1
  // in the first round, 9 against 5 in the second.
  for (int second = 0; second < 20; ++second) {
    add(file);             // an event for the writes so far
    append(file, "more");  // and more written before the next tick
    tick();
    ASSERT_TRUE(dispatcher.readyList().empty()) << "second " << second;
  }
  tick();
  EXPECT_EQ(dispatcher.readyList(), std::vector<std::string>{file});
  EXPECT_TRUE(dispatcher.waitingList().empty());
  EXPECT_EQ(delegate.starts, 1);
}

TEST_F(Dispatching, AFileGoneBeforeItsTickNeverBecomesReady) {
  const std::string file = temp / "brief";
  test::writeFile(file, "b");
  add(file);
  unlink(file.c_str());
  tick();  // its size reads 0 now: recorded
  tick();  // unchanged, but nothing is there
  EXPECT_TRUE(dispatcher.readyList().empty());
  EXPECT_TRUE(dispatcher.waitingList().empty());
  EXPECT_EQ(delegate.starts, 0);
}

TEST_F(Dispatching, APathThatSettlesAgainBeforeItsBatchIsListedOnce) {
  delegate.ready = false;  // a scan runs meanwhile
  const std::string file = temp / "twice";
  test::writeFile(file, "1");
  add(file);
  tick();
  append(file, "22");
  // Here the append comes before the add, so the new size is the recorded one and a single tick
  // settles the path again.
  add(file);
  tick();
  for (int i = 0; i < 14; ++i) {  // appended to again and again while a scan is stalled
    append(file, "3");
    add(file);
    tick();
  }
  EXPECT_EQ(dispatcher.readyList().size(), 1u);
  EXPECT_EQ(delegate.starts, 0);

  delegate.ready = true;
  tick();
  EXPECT_EQ(delegate.starts, 1);
  // A started scan leaves the ready list as it is; grabbing the batch is what empties it.
  EXPECT_EQ(dispatcher.grabItemsToScan(), (std::vector<std::string>{file}));
  EXPECT_TRUE(dispatcher.readyList().empty());
}

TEST_F(Dispatching, ForgettingAPathRemovesItEverywhereAndAbortForgetsAll) {
  delegate.ready = false;
  const std::string a = temp / "a", b = temp / "b";
  test::writeFile(a, "a");
  test::writeFile(b, "b");
  add(a);
  tick();
  add(a);
  tick();
  // Now a is both ready and waiting while b only waits, so removing a must clear one list and
  // leave one entry in the other.
  add(a);
  add(b);
  ASSERT_EQ(dispatcher.readyList(), (std::vector<std::string>{a}));  // settled twice, listed once

  dispatcher.removeFromWaitingList(a);
  EXPECT_TRUE(dispatcher.readyList().empty());
  EXPECT_EQ(dispatcher.waitingList().size(), 1u);

  dispatcher.removeAllItems();
  // Three more ticks would settle b if the abort had left it waiting.
  loop.advance(3000ms);
  EXPECT_TRUE(dispatcher.readyList().empty());
  EXPECT_TRUE(dispatcher.waitingList().empty());
}

TEST_F(Dispatching, AFolderAndALinkSettleByTheirOwnEntries) {
  test::makeFolder(temp / "folder");
  // Read through the link, this would look like a file that is gone; it can settle only if the
  // link itself is read.
  ASSERT_EQ(symlink("/nonexistent/target", (temp / "dangling").c_str()), 0);
  add(temp / "folder");
  add(temp / "dangling");
  tick();
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{temp / "dangling", temp / "folder"}));
}

TEST_F(Dispatching, AFileItsWriterHoldsOpenWaitsForTheCloseWithinABound) {
  const std::string slow = temp / "slow-writer.txt";
  const std::string stalled = temp / "stalled.part";
  test::writeFile(slow, "first line\n");
  test::writeFile(stalled, "half a download");
  // The second argument says that a writer still has the file open.
  dispatcher.addToWaitingList(slow, true);
  dispatcher.addToWaitingList(stalled, true);
  sized();
  for (int i = 0; i < 5; ++i) tick();  // still, but open for writing
  EXPECT_TRUE(dispatcher.readyList().empty());

  dispatcher.addToWaitingList(slow, false);  // closed after its last write
  sized();
  tick();
  tick();
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{slow}));
  for (int i = 0; i < Dispatcher::kWriterWaitTicks; ++i) tick();
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{slow, stalled}));
}

TEST_F(Dispatching, ARewriteOfTheSameSizeKeepsAFileWaiting) {
  delegate.ready = false;
  const std::string file = temp / "same-size.bin";
  test::writeFile(file, "aaaa");
  add(file);
  // Rewritten in place with as many bytes: only its status change time moves.
  struct stat before = {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  // A quick rewrite can get the same clock reading as the one before, so it is repeated until the
  // time has visibly moved.
  for (struct stat now = before;
       now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;) {
    test::writeFile(file, "bbbb");
    ASSERT_EQ(stat(file.c_str(), &now), 0);
  }
  tick();
  EXPECT_TRUE(dispatcher.readyList().empty());
  tick();
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{file}));
}
