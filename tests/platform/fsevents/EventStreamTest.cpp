/*
 * Runs an EventStream on an EventLoop that the test itself drives with runUntil(), and checks what
 * reaches the handlers. Each test starts a stream, waits for the watch count that marks the end of
 * the first walk, and only then changes files, so that the changes arrive as events. Delivered
 * keeps the batches, their times and the problems for the checks. Two tests place a share that
 * never answers among the watched folders or inside one, and check that neither the start nor the
 * stop hangs on it.
 */
#include "platform/fsevents/EventStream.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <future>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::fsevents;
using namespace std::chrono_literals;

namespace {

// Has no lock, since the handlers are expected to run on the loop, inside the test's own
// runUntil() calls. It has to outlive the stream, because the handlers hold its address; the tests
// declare it first for that reason.
struct Delivered {
  std::vector<std::vector<Event>> batches;
  std::vector<std::chrono::steady_clock::time_point> when;
  std::vector<WatchProblem> problems;
  // Empty until the first walk has ended, which tells "no answer yet" from an answer of zero
  // watches.
  std::optional<std::size_t> watches;

  EventStream::Handlers handlers() {
    return {[this](const std::vector<Event>& events) {
              batches.push_back(events);
              when.push_back(std::chrono::steady_clock::now());
            },
            [this](const WatchProblem& problem) { problems.push_back(problem); },
            [this](std::size_t count) { watches = count; }};
  }
};

}  // namespace

TEST(EventStream, DeliversEachPathOncePerLatencyOnTheLoop) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  EventLoop loop;
  Delivered delivered;
  EventStream stream(loop, {{{temp / "w"}}, {}, 400ms}, delivered.handlers());
  ASSERT_TRUE(stream.start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 10s));
  EXPECT_EQ(*delivered.watches, 1u);

  // Taken before the first write, so the time until the batch can only be longer than the latency,
  // not shorter.
  const auto firstWrite = std::chrono::steady_clock::now();
  test::writeFile(temp / "w/b.txt", "1");
  test::writeFile(temp / "w/a.txt", "1");
  test::writeFile(temp / "w/b.txt", "22");
  ASSERT_TRUE(loop.runUntil([&] { return !delivered.batches.empty(); }, 10s));
  // Nothing more comes of those writes: a later file's batch comes alone.
  test::writeFile(temp / "w/marker.txt", "m");
  ASSERT_TRUE(loop.runUntil([&] { return delivered.batches.size() >= 2; }, 10s));
  ASSERT_EQ(delivered.batches[1].size(), 1u);
  EXPECT_EQ(delivered.batches[1][0].path, temp / "w/marker.txt");

  const auto& events = delivered.batches[0];
  // Three writes to two paths give two events: both writes of b.txt are combined into one.
  ASSERT_EQ(events.size(), 2u);
  // b.txt keeps the place and the lower id of its first write, although its second write came
  // after a.txt.
  EXPECT_EQ(events[0].path, temp / "w/b.txt");
  // Written and closed: the later of the two counts.
  EXPECT_EQ(events[0].flags,
            flags::kItemCreated | flags::kItemModified | flags::kItemClosedAfterWriting | flags::kItemIsFile);
  EXPECT_EQ(events[1].path, temp / "w/a.txt");
  EXPECT_LT(events[0].id, events[1].id);
  EXPECT_GE(delivered.when[0] - firstWrite, 400ms);
}

TEST(EventStream, StopDropsWhatWasWaitingAndDeliversNothingMore) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  EventLoop loop;
  Delivered delivered;
  EventStream stream(loop, {{{temp / "w"}}, {}, 300ms}, delivered.handlers());
  ASSERT_TRUE(stream.start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 10s));

  test::writeFile(temp / "w/pending.txt", "p");
  // The condition is never true, so the loop simply runs for 100 ms: time to read the event, but
  // less than the 300 ms latency, so the event is still waiting when stop() comes.
  loop.runUntil([] { return false; }, 100ms);
  stream.stop();
  test::writeFile(temp / "w/after.txt", "a");
  // A timer due after any flush the stream could have set before its stop.
  bool flushTimePassed = false;
  loop.startTimer(400ms, [&] { flushTimePassed = true; });
  ASSERT_TRUE(loop.runUntil([&] { return flushTimePassed; }, 10s));

  EXPECT_TRUE(delivered.batches.empty());
  EXPECT_FALSE(stream.running());
}

TEST(EventStream, ProblemsArriveOnTheLoop) {
  test::TempDir temp;
  EventLoop loop;
  Delivered delivered;
  EventStream stream(loop, {{{temp / "none"}}, {}, 300ms}, delivered.handlers());
  // A missing folder does not make start() fail; it is reported later, through the loop, and the
  // count of zero watches still arrives.
  ASSERT_TRUE(stream.start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 10s));
  ASSERT_EQ(delivered.problems.size(), 1u);
  EXPECT_EQ(delivered.problems[0].kind, WatchProblem::Kind::Missing);
  EXPECT_EQ(*delivered.watches, 0u);
}

// A watched folder on a share whose server is gone: its walk is given up and
// counted, the other folder is watched, and stop() does not wait for it.
TEST(EventStream, AWalkThatNeverAnswersIsGivenUpAndNeverWaitedFor) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  test::TempDir temp;
  test::makeFolder(temp / "w");
  EventLoop loop;
  Delivered delivered;
  // The count belongs to the class and not to one tree, so the test compares it with its value
  // before the stream.
  const std::size_t abandonedBefore = InotifyTree::abandonedWalks();
  EventStream::Options options{{{dead.path()}, {temp / "w"}}, {}, 200ms};
  options.walkAnswerWithin = 300ms;
  // Held by pointer so that the stream can be destroyed on another thread, where the time it takes
  // can be measured.
  auto stream = std::make_unique<EventStream>(loop, options, delivered.handlers());
  ASSERT_TRUE(stream->start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 30s));
  EXPECT_EQ(*delivered.watches, 1u);
  ASSERT_EQ(delivered.problems.size(), 1u);
  EXPECT_EQ(delivered.problems[0].path, dead.path());
  EXPECT_NE(delivered.problems[0].message.find("given up"), std::string::npos) << delivered.problems[0].message;
  EXPECT_EQ(InotifyTree::abandonedWalks(), abandonedBefore + 1);

  test::writeFile(temp / "w/new.txt", "n");
  ASSERT_TRUE(loop.runUntil([&] { return !delivered.batches.empty(); }, 10s));
  EXPECT_EQ(delivered.batches[0].at(0).path, temp / "w/new.txt");

  auto stopped = std::async(std::launch::async, [&] { stream.reset(); });
  // Only noted here and checked at the end. Leaving the test now, with the share still dead, could
  // block for good, because the future of std::async waits for its thread when destroyed.
  const bool returned = stopped.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  dead.release();  // the walk let go ends now
  stopped.get();
  EXPECT_TRUE(returned) << "stopping waited for the dead share";
}

// The same share inside a watched tree: the walk stays on the tree's own file
// system and never meets it.
TEST(EventStream, AShareMountedInsideTheTreeHoldsNothingUp) {
  test::DeadFolder dead;
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  // Cuts the last part off the mount's path, which gives the folder that holds the mount.
  const std::string top = dead.path().substr(0, dead.path().rfind('/'));
  test::makeFolder(top + "/home");
  EventLoop loop;
  Delivered delivered;
  EventStream::Options options{{{top}}, {}, 200ms};
  options.walkAnswerWithin = 60s;  // never reached
  EventStream stream(loop, options, delivered.handlers());
  ASSERT_TRUE(stream.start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 30s));
  // The top folder and home; the dead mount beside home gets no watch and causes no problem
  // report.
  EXPECT_EQ(*delivered.watches, 2u);
  EXPECT_TRUE(delivered.problems.empty());
  test::writeFile(top + "/home/new.txt", "n");
  ASSERT_TRUE(loop.runUntil([&] { return !delivered.batches.empty(); }, 10s));
  EXPECT_EQ(delivered.batches[0].at(0).path, top + "/home/new.txt");
  stream.stop();
}
