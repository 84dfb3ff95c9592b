// Moves whose file-system side runs on the worker of a FileWorkQueue: the
// loop keeps turning while a move is held (a gate the test opens, a Trash
// that waits, a mount that never answers), moves keep their order, a record
// that leaves the list meanwhile still learns where its file went, a busy
// path is not acted on twice, and quitting waits for the running move only,
// and not for ever.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/support/DeadMount.h"

using namespace korvane;
using namespace std::chrono_literals;
using test::exists;
using test::readFile;

namespace {

// Holds whoever waits on it until the test opens it.
class Gate {
 public:
  // Counts the arrival before blocking, so waitEntered() can tell that the worker has got here. If
  // the gate is already open the caller passes straight through, but is still counted.
  void wait() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Needs no notification, since closing lets no waiter go on. The count of arrivals is kept, so
  // waitEntered() counts from the construction of the gate and not from the last close.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Answers false after 30 seconds, so a worker that never arrives fails the test instead of
  // hanging it.
  bool waitEntered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return entered_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// Runs the shared fixture's moves on a real worker thread. A test picks a queue with
// useGatedQueue() or usePlainQueue(), starts moves through actions, and then turns the loop itself
// with loopTurns() or settle(). A record changes only while the loop turns, because the worker's
// answer is delivered there.
class BackgroundMovesTest : public test::InfectedActionsFixture {
 protected:
  ~BackgroundMovesTest() override {
    gate.open();  // nothing may stay held when the queue waits for its worker
    queue.reset();
  }

  // Every move waits for the gate before it touches the file system.
  void useGatedQueue(const core::InfectedListPolicy& policy = core::InfectedListPolicy::mainApplication()) {
    queue = std::make_unique<core::FileWorkQueue>(&loop);
    // The worker runs the outer part and hands back what work() returns, which is the step that
    // later runs on the loop.
    runFileWork = [this](core::FileWork work) {
      queue->run([this, work] {
        gate.wait();
        return work();
      });
    };
    // Has to come after runFileWork is set: usePolicy() copies the runner into the new actions, so
    // a later assignment would not reach them.
    usePolicy(policy);
  }
  void usePlainQueue() {
    queue = std::make_unique<core::FileWorkQueue>(&loop);
    runFileWork = queue->runner();
    usePolicy(core::InfectedListPolicy::mainApplication());
  }
  // The loop runs a task posted now: it is not held by any move.
  bool loopTurns() {
    bool ran = false;
    loop.post([&] { ran = true; });
    return loop.runUntil([&] { return ran; }, 30s);
  }
  // Turns the loop until no move is pending. Waiting on the worker alone would not do, because a
  // move counts as pending until its answer has been handled on the loop.
  bool settle() {
    return loop.runUntil([&] { return !actions->movesPending(); }, 60s);
  }
  // The status is compared with the localized text, or with the English word where the string
  // table has none.
  static std::string quarantined() {
    const std::string localized = strings::text("QUARANTINED");
    return localized.empty() ? "Quarantined" : localized;
  }

  // Declared before the queue, which keeps a pointer to it, so the loop is destroyed after the
  // queue.
  EventLoop loop;
  Gate gate;
  std::unique_ptr<core::FileWorkQueue> queue;
};

TEST_F(BackgroundMovesTest, TheLoopTurnsWhileTheTrashHoldsAMove) {
  // Starts as true so that a Trash function that is never called fails the check below too.
  std::atomic<bool> onMainThread{true};
  const std::thread::id mainThread = std::this_thread::get_id();
  // Set before usePlainQueue(), which copies this function into the actions.
  moveToTrash = [&](const std::string& path) {
    onMainThread = std::this_thread::get_id() == mainThread;
    gate.wait();
    return fs::Trash::moveToTrash(path);
  };
  usePlainQueue();
  const auto row = detect(temp / "a.txt");

  actions->deleteFile({row});

  // Without this wait the loop could turn before the worker has reached the Trash, and the test
  // would show nothing about a held move.
  ASSERT_TRUE(gate.waitEntered(1));
  EXPECT_TRUE(loopTurns());
  EXPECT_TRUE(actions->isMoving(temp / "a.txt"));
  EXPECT_EQ(record(row).status, "");  // unchanged until the move has ended
  gate.open();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(onMainThread);
  EXPECT_EQ(record(row).originalFilePath, temp / "a.txt");
  EXPECT_EQ(record(row).filePath, temp / "data/Trash/files/a.txt");
  EXPECT_EQ(readFile(temp / "data/Trash/files/a.txt"), "infected contents");
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(BackgroundMovesTest, MovesKeepTheirOrderAndABusyPathIsNotActedOnTwice) {
  int trashCalls = 0;
  moveToTrash = [&](const std::string& path) {
    ++trashCalls;
    return fs::Trash::moveToTrash(path);
  };
  useGatedQueue();
  for (const char* folder : {"one", "two", "three"}) test::makeFolder(temp / folder);
  const auto first = detect(temp / "one/a.txt");
  const auto second = detect(temp / "two/a.txt");
  const auto third = detect(temp / "three/a.txt");

  // All three files are called a.txt, so the names given in quarantine show the order in which the
  // moves ran.
  actions->quarantineFile({first, second, third});
  EXPECT_FALSE(actions->quarantineFileAtIndex(second));  // already on its way
  // The third and first files are still on their way to quarantine, so both requests are dropped
  // without a beep and the Trash function is not called.
  actions->deleteFile({third});
  actions->putBack({first});
  EXPECT_TRUE(loopTurns());
  EXPECT_TRUE(exists(temp / "one/a.txt"));  // held at the gate: nothing moved yet
  EXPECT_EQ(record(first).status, "");

  gate.open();
  ASSERT_TRUE(settle());
  EXPECT_EQ(record(first).filePath, quarantine + "/a.txt");
  // The clock stands still at 14:05:09, so the time is added again until the name is free: a.txt,
  // then "a 14.05.09.txt", then "a 14.05.09 14.05.09.txt".
  EXPECT_EQ(record(second).filePath, quarantine + "/a 14.05.09.txt");
  EXPECT_EQ(record(third).filePath, quarantine + "/a 14.05.09 14.05.09.txt");
  EXPECT_EQ(record(third).status, quarantined());
  EXPECT_EQ(trashCalls, 0);
  EXPECT_EQ(test::namesIn(quarantine).size(), 3u);
  EXPECT_EQ(feedback.beeps, 0);
}

// Each case starts a move, takes its record out of the list before the loop turns again, and then
// expects exactly one line that says where the file ended up. The main application's policy puts
// that line on the console, the monitor's in the system log.
TEST_F(BackgroundMovesTest, ARecordThatLeftTheListStillLearnsWhereItsFileWent) {
  enum class Action { Quarantine, Trash, PutBack };
  struct Case {
    const char* name;
    Action action;
    bool clearAll;  // else only its row is removed
    bool monitor;   // no console: the system log says it
    std::string whereItWent;
  };
  const std::string trashed = temp / "data/Trash/files/a.txt";
  const std::vector<Case> cases = {
      {"quarantine, row removed", Action::Quarantine, false, false, quarantine + "/a.txt"},
      {"trash, list cleared", Action::Trash, true, false, trashed},
      {"put back, row removed", Action::PutBack, false, false, temp / "a.txt"},
      {"quarantine in the monitor, list cleared", Action::Quarantine, true, true, quarantine + "/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logged;
    const auto previousSink = systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });
    // A queue being destroyed waits for its worker, so the gate is opened before the old one goes.
    gate.open();
    queue.reset();
    useGatedQueue(c.monitor ? core::InfectedListPolicy::monitor() : core::InfectedListPolicy::mainApplication());
    list.clear();
    feedback = {};
    // Leftovers of the previous case would take the name a.txt and force a time into the new one,
    // which would break the expected paths.
    std::filesystem::remove_all(quarantine);
    std::filesystem::remove_all(temp / "data/Trash");
    test::makeFolder(quarantine);
    const auto row = detect(temp / "a.txt");
    // Only a quarantined file can be put back, so it is first moved with the gate open. The gate
    // is then closed to hold the move under test.
    if (c.action == Action::PutBack) {
      gate.open();
      ASSERT_TRUE(actions->quarantineFileAtIndex(row));
      ASSERT_TRUE(settle());
      gate.close();
    }

    switch (c.action) {
      case Action::Quarantine: EXPECT_TRUE(actions->quarantineFileAtIndex(row)); break;
      case Action::Trash: actions->deleteFile({row}); break;
      case Action::PutBack: actions->putBack({row}); break;
    }
    // The loop has not turned since the move was started, so the step that would update the record
    // has not run yet and will find the record gone.
    if (c.clearAll)
      list.clear();
    else
      list.remove({row});
    gate.open();
    ASSERT_TRUE(settle());
    systemlog::setSink(previousSink);

    EXPECT_TRUE(exists(c.whereItWent));
    EXPECT_EQ(feedback.beeps, 0);
    const std::vector<std::string>& said = c.monitor ? logged : feedback.lines;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.whereItWent), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("after its record had left the list"), std::string::npos) << said[0];
    if (c.monitor) {
      EXPECT_TRUE(feedback.lines.empty());
    }
  }
}

TEST_F(BackgroundMovesTest, AFailureOnTheWorkerBeepsExplainsAndLeavesTheRecord) {
  usePlainQueue();
  // Takes effect although the actions already exist, because they ask for the quarantine folder
  // through a callback each time, unlike the runner and the Trash function.
  quarantineLocation = temp / "missing";
  const auto row = detect(temp / "a.txt");

  EXPECT_TRUE(actions->quarantineFileAtIndex(row));  // under way: the answer comes later
  ASSERT_TRUE(settle());

  EXPECT_EQ(feedback.beeps, 1);
  ASSERT_EQ(feedback.lines.size(), 1u);
  EXPECT_NE(feedback.lines[0].find("cannot be opened"), std::string::npos) << feedback.lines[0];
  EXPECT_EQ(record(row).status, "");
  EXPECT_EQ(record(row).filePath, temp / "a.txt");
  EXPECT_TRUE(exists(temp / "a.txt"));
}

TEST_F(BackgroundMovesTest, AQuarantineFolderOnAMountThatNeverAnswersHoldsOnlyTheWorker) {
  test::DeadFolder dead;  // first, while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  std::atomic<bool> started{false};
  queue = std::make_unique<core::FileWorkQueue>(&loop);
  runFileWork = [&](core::FileWork work) {
    queue->run([&started, work] {
      started = true;
      return work();
    });
  };
  usePolicy(core::InfectedListPolicy::mainApplication());
  quarantineLocation = dead.path() + "/Quarantine";
  const auto row = detect(temp / "a.txt");

  EXPECT_TRUE(actions->quarantineFileAtIndex(row));
  // Makes sure the worker has taken up the move before the loop is tested; a move still in the
  // queue would hold nothing.
  ASSERT_TRUE(loop.runUntil([&] { return started.load(); }, 30s));
  EXPECT_TRUE(loopTurns());
  EXPECT_TRUE(actions->isMoving(temp / "a.txt"));

  dead.release();
  ASSERT_TRUE(settle());
  // Once released, the folder answers with a failure, so the move ends like any other failed one:
  // one beep, and the record and the file as they were.
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_EQ(record(row).status, "");
  EXPECT_TRUE(exists(temp / "a.txt"));
}

TEST_F(BackgroundMovesTest, ACopyToAnotherFileSystemEndsWithTheRecordMovedAndNoTemporaryName) {
  // Room for 32 MB against a file of 8 MB, so the copy fits.
  test::ScopedTmpfs tmpfs(quarantine, 32 << 20);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  usePlainQueue();
  const auto row = detect(temp / "big.bin", std::string(8 << 20, 'x'));

  EXPECT_TRUE(actions->quarantineFileAtIndex(row));
  ASSERT_TRUE(settle());

  EXPECT_EQ(record(row).filePath, quarantine + "/big.bin");
  EXPECT_EQ(readFile(quarantine + "/big.bin").size(), std::size_t{8} << 20);
  EXPECT_FALSE(exists(temp / "big.bin"));
  // namesIn() also lists names that begin with a dot, so a hidden temporary copy would show up
  // here.
  EXPECT_EQ(test::namesIn(quarantine), std::vector<std::string>{"big.bin"});
}

TEST_F(BackgroundMovesTest, QuittingWaitsForTheRunningMoveAndDropsTheQueuedOnes) {
  useGatedQueue();
  test::makeFolder(temp / "one");
  test::makeFolder(temp / "two");
  const auto first = detect(temp / "one/a.txt");
  const auto second = detect(temp / "two/b.txt");
  actions->quarantineFile({first, second});
  // The first move is now held on the worker, which leaves the second one in the queue.
  ASSERT_TRUE(gate.waitEntered(1));

  // The gate has to be opened from another thread, because queue.reset() blocks this one. The
  // pause gives the reset time to begin waiting first.
  std::thread opener([this] {
    std::this_thread::sleep_for(100ms);
    gate.open();
  });
  queue.reset();  // returns once the running move has ended
  opener.join();

  EXPECT_EQ(readFile(quarantine + "/a.txt"), "infected contents");
  EXPECT_FALSE(exists(temp / "one/a.txt"));
  EXPECT_TRUE(exists(temp / "two/b.txt"));  // queued, never started
  EXPECT_EQ(test::namesIn(quarantine), std::vector<std::string>{"a.txt"});
  // The condition is never true, so the loop turns for the full 50 ms. The file has moved, yet the
  // status stays empty because the step that would set it was dropped with the queue.
  loop.runUntil([] { return false; }, 50ms);  // answers of a queue that is gone are dropped
  EXPECT_EQ(record(first).status, "");
}

TEST_F(BackgroundMovesTest, QuittingLeavesAMoveHeldByAMountThatNeverAnswersToItself) {
  test::DeadFolder dead;  // first, while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  // Shared ownership, because the held work may outlive the queue and even this test. For the same
  // reason the inner lambda captures these flags and the work, but not the fixture.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The queue is given 200 ms to wait for its worker, far less than the 60 seconds the test allows
  // for quitting.
  queue = std::make_unique<core::FileWorkQueue>(&loop, 200ms);
  runFileWork = [this, started, ended](core::FileWork work) {
    queue->run([started, ended, work] {
      *started = true;
      auto finish = work();
      *ended = true;
      return finish;
    });
  };
  usePolicy(core::InfectedListPolicy::mainApplication());
  quarantineLocation = dead.path() + "/Quarantine";
  const auto row = detect(temp / "a.txt");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  ASSERT_TRUE(loop.runUntil([&] { return started->load(); }, 30s));

  // The sink can be called from the thread that destroys the queue, so the lines are guarded.
  std::mutex loggedMutex;
  std::vector<std::string> logged;
  const auto previousSink = systemlog::setSink([&](std::string_view line) {
    std::lock_guard lock(loggedMutex);
    logged.emplace_back(line);
  });
  // Quitting runs on its own thread so that a reset that never returns can be noticed and
  // reported.
  auto quit = std::async(std::launch::async, [this] { queue.reset(); });
  const bool quitReturned = quit.wait_for(60s) == std::future_status::ready;
  // Comes before the result is asserted: the future's destructor waits for its thread, so leaving
  // early with the folder still dead could block for ever.
  dead.release();  // lets the held move end, whatever the outcome
  quit.wait();
  systemlog::setSink(previousSink);
  ASSERT_TRUE(quitReturned) << "quitting waited for a mount that never answers";

  // The worker goes on after the queue is gone, so its end is seen through the shared flag and not
  // through movesPending().
  ASSERT_TRUE(loop.runUntil([&] { return ended->load(); }, 30s));
  loop.runUntil([] { return false; }, 50ms);  // its answer, had it been sent, would run now
  EXPECT_TRUE(exists(temp / "a.txt"));
  EXPECT_EQ(record(row).status, "");
  EXPECT_EQ(feedback.beeps, 0);
  std::lock_guard lock(loggedMutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("still running at quit"), std::string::npos) << logged[0];
}

}  // namespace
