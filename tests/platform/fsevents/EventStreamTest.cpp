/*
 * Runs an event stream on a real event loop and a temporary folder, with handlers that record what
 * is delivered and when. Each test starts the stream, turns the loop until the watch count
 * arrives, and only then changes files or looks at the results. Covered are the batching by
 * latency, the silence after a stop, and the report of a folder that cannot be watched.
 */
#include "platform/fsevents/EventStream.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::fsevents;
using namespace std::chrono_literals;

namespace {

// The handlers keep a pointer to this object, so it must stay in place and outlive the stream. The
// tests therefore declare it before the stream.
struct Delivered {
  std::vector<std::vector<Event>> batches;
  std::vector<std::chrono::steady_clock::time_point> when;
  std::vector<WatchProblem> problems;
  // Empty until the stream has reported its count, which tells "not ready yet" apart from "ready
  // with 0 watches".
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
  // A write made before the watches are set could be missed, so nothing is written until the count
  // is in.
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 10s));
  EXPECT_EQ(*delivered.watches, 1u);

  const auto firstWrite = std::chrono::steady_clock::now();
  // b is written first and again last: one event with its flags combined must come out, still
  // ahead of a.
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
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].path, temp / "w/b.txt");
  EXPECT_EQ(events[0].flags, flags::kItemCreated | flags::kItemModified | flags::kItemIsFile);
  EXPECT_EQ(events[1].path, temp / "w/a.txt");
  EXPECT_LT(events[0].id, events[1].id);
  // The clock was read before the first write, so the measured time cannot come out shorter than
  // the latency through the test's own delay.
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
  // The condition is never true, so the loop simply runs for 100 ms: time for the event to be
  // read, but well short of the 300 ms after which it would be delivered.
  loop.runUntil([] { return false; }, 100ms);
  stream.stop();
  test::writeFile(temp / "w/after.txt", "a");
  // A timer due after any flush the stream could have set before its stop.
  bool flushTimePassed = false;
  // A flush set before the stop is due within 300 ms of it, so 400 ms is enough to see that none
  // comes.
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
  // A missing folder does not make the start fail; it comes as a problem through the handler, with
  // a count of 0.
  ASSERT_TRUE(stream.start());
  ASSERT_TRUE(loop.runUntil([&] { return delivered.watches.has_value(); }, 10s));
  ASSERT_EQ(delivered.problems.size(), 1u);
  EXPECT_EQ(delivered.problems[0].kind, WatchProblem::Kind::Missing);
  EXPECT_EQ(*delivered.watches, 0u);
}
