/*
 * Drives ScanBatches against a scripted engine on a virtual clock, from files settling to scans
 * ending, failing or being aborted. The fixture is the dispatcher's delegate: a tick finds settled
 * files, asks the fixture whether the monitor is ready, and startScan hands the ready list to the
 * batches, which pass what is left of it to the core. The test then plays the engine by calling
 * finish or scanCrashed. Both sides share SentryState, whose two flags decide whether a batch may
 * start. Files are looked at off the loop's thread, so after each move of the clock a test has to
 * drain those answers before it checks anything.
 */
#include "monitor/logic/dispatch/ScanBatches.h"

#include "platform/base/StringTable.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/DeadMount.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

// The batches' loop, telling when a ping's answer has been handled on it. A
// tick while the last ping is still out asks nothing (that answer serves for
// both), so a test moves the clock on only once the answer is in.
class AnswerCountingLoop final : public RunLoop {
 public:
  explicit AnswerCountingLoop(test::VirtualTimeRunLoop& loop) : loop_(loop) {}
  void post(Task task) override {
    // The flag is per thread, so a post from a thread that has not run the ping goes through
    // uncounted.
    if (!onPinger) return loop_.post(std::move(task));
    loop_.post([this, task = std::move(task)] {
      task();
      // Counted after the task has run, so a test that sees the new number knows the answer's
      // effects are in place, not merely queued.
      ++answers;
    });
  }
  void postAndWait(Task task) override { loop_.postAndWait(std::move(task)); }
  TimerId startTimer(std::chrono::milliseconds delay, Task task) override {
    return loop_.startTimer(delay, std::move(task));
  }
  TimerId startRepeatingTimer(std::chrono::milliseconds interval, Task task) override {
    return loop_.startRepeatingTimer(interval, std::move(task));
  }
  void cancel(TimerId timer) override { loop_.cancel(timer); }
  bool isLoopThread() const override { return loop_.isLoopThread(); }

  static thread_local bool onPinger;  // set by the ping, on the thread that posts its answer
  int answers = 0;                    // on the loop's thread

 private:
  test::VirtualTimeRunLoop& loop_;
};
thread_local bool AnswerCountingLoop::onPinger = false;

struct Batches : ::testing::Test, DispatcherDelegate {
  Batches() { strings::setProgramTable("korvane-sentry"); }
  // The same flag the batches clear when a scan starts and set when it ends, so the dispatcher
  // asks for no second batch while one is running.
  bool readyToScan() override { return state.readyToScan; }
  void startScan() override { batches.startScan(); }

  // Files written and settled into the ready list.
  void settle(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      test::writeFile(temp / name, "content");
      dispatcher.addToWaitingList(temp / name);
    }
    // The first sizes must be in before the clock moves, or the tick would have nothing to compare
    // with. The second drain handles what the tick itself set off; when the monitor is ready, the
    // batch has reached the core by the time settle returns.
    sized();
    loop.advance(1000ms);
    sized();
  }
  // Sizes are read off the loop's thread.
  void sized() {
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(loop.runUntil([&] { return !dispatcher.measuring(); }));
  }

  // The engine answered for everything but unanswered (and refused).
  void finish(std::vector<std::string> unanswered = {}, bool daemonUnreachable = false,
              std::vector<std::pair<std::string, std::string>> refused = {}) {
    // The answers go in before the status, because the end of the scan is where unanswered items
    // are put back or given up. An item named in neither list counts as scanned. The status is 0
    // even when the daemon was unreachable, so the answers alone carry that fact.
    core::ScanAnswers answers;
    answers.unanswered = std::move(unanswered);
    answers.refused = std::move(refused);
    answers.daemonUnreachable = daemonUnreachable;
    batches.scanAnswered(answers);
    batches.scanFinishedWithStatus(0);
  }
  void tick() {
    loop.advance(1000ms);
    sized();
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  SentryState state;
  test::ScriptedCore core;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  // Atomic because the test sets it while the ping reads it on another thread.
  std::atomic<bool> pingAnswers{true};
  int pings = 0;  // on the loop's thread, just before each answer arrives
  // The dispatcher and the batches hold references to the members above, so those must be declared
  // first: they are then built earlier and destroyed later. The dispatcher's delegate calls into
  // batches, which is declared below it, so nothing may tick before the fixture is complete.
  Dispatcher dispatcher{*this, loop};
  AnswerCountingLoop batchesLoop{loop};
  ScanBatches batches{state, dispatcher, core, status, alerts, batchesLoop, [this](const std::string&) {
                        AnswerCountingLoop::onPinger = true;
                        // Posted to the plain loop, so this count is not itself taken for an
                        // answer. It is queued before the ping returns and therefore runs ahead of
                        // the answer.
                        loop.post([this] { ++pings; });
                        return pingAnswers.load();
                      }};
};

}  // namespace

TEST_F(Batches, SettledFilesAreScannedAsOneBatchWithoutWhatIsGoneOrExcluded) {
  core.excludes = {core::PathFilter::pattern(".*\\.iso"), core::PathFilter::containment("CACHE")};
  // Holding the monitor back lets gone.txt reach the ready list before it is unlinked; otherwise
  // settle would already have started the batch. Of the five files, b.iso falls to the pattern,
  // build-cache.bin to the containment filter, which ignores case, and gone.txt to the check that
  // the file exists, leaving a.exe and c.doc.
  state.readyToScan = false;
  settle({"a.exe", "b.iso", "build-cache.bin", "gone.txt", "c.doc"});
  unlink((temp / "gone.txt").c_str());
  state.readyToScan = true;
  loop.advance(1000ms);
  sized();

  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], (std::vector<std::string>{temp / "a.exe", temp / "c.doc"}));
  EXPECT_TRUE(core.scanning());
  EXPECT_FALSE(state.readyToScan);
  EXPECT_EQ(core.count("prepareScanExclusions"), 1u);
}

// No scan runs here, so no end of a scan can set the flag again; the batches have to do it
// themselves when the filters leave nothing.
TEST_F(Batches, ABatchWithNothingLeftMakesTheMonitorReadyAtOnce) {
  core.excludes = {core::PathFilter::containment("skip")};
  state.readyToScan = true;
  settle({"skip-me"});
  EXPECT_TRUE(core.scans.empty());
  EXPECT_TRUE(state.readyToScan);
  EXPECT_FALSE(core.scanning());
}

TEST_F(Batches, WhileClamdRestartsTheBatchWaitsAndGoesAtTheFirstTickAfter) {
  state.readyToScan = true;
  // The delegate still says ready, so it is the batches that decline, and they must leave the item
  // on the ready list when they do.
  state.relaunchingClamd = true;
  settle({"a"});
  loop.advance(2000ms);
  sized();
  EXPECT_TRUE(core.scans.empty());
  EXPECT_EQ(dispatcher.readyList().size(), 1u);

  state.relaunchingClamd = false;
  loop.advance(1000ms);
  sized();
  EXPECT_EQ(core.scans.size(), 1u);
}

TEST_F(Batches, FilesSettlingDuringAScanGoInTheNextBatchAfterItsEnd) {
  state.readyToScan = true;
  settle({"first"});
  ASSERT_EQ(core.scans.size(), 1u);
  settle({"second", "third"});
  loop.advance(2000ms);
  sized();
  EXPECT_EQ(core.scans.size(), 1u);

  finish();
  EXPECT_TRUE(state.readyToScan);
  EXPECT_FALSE(core.scanning());
  EXPECT_EQ(status.images.back(), StatusImage::Watching);
  loop.advance(1000ms);
  sized();
  ASSERT_EQ(core.scans.size(), 2u);
  // Both files that settled during the scan go out together, not one per tick.
  EXPECT_EQ(core.scans[1].size(), 2u);
}

TEST_F(Batches, ACrashedScanIsTriedAgainAndItsItemsAreThenReportedNotScanned) {
  state.readyToScan = true;
  settle({"a"});
  batches.scanStarted();
  EXPECT_EQ(status.animation, Animation::Scanning);
  // Each pass begins with as many scans as attempts so far, and its tick starts the next one. Were
  // the limit 3, the passes would see 1, 2 and 3 scans, and the tick after the third crash would
  // start none but leave one notification.
  for (int attempt = 1; attempt <= ScanBatches::kMostAttempts; ++attempt) {
    ASSERT_EQ(core.scans.size(), static_cast<std::size_t>(attempt));
    batches.scanCrashed("clamdscan could not be started");
    EXPECT_EQ(status.animation, Animation::None);
    EXPECT_TRUE(state.readyToScan);
    tick();
  }
  EXPECT_EQ(core.scans.size(), static_cast<std::size_t>(ScanBatches::kMostAttempts));
  ASSERT_EQ(core.notifications.size(), 1u);
  EXPECT_NE(core.notifications[0].find(temp / "a"), std::string::npos) << core.notifications[0];
}

TEST_F(Batches, UnansweredItemsGoBackToTheHeadAndWaitForClamd) {
  state.readyToScan = true;
  settle({"a", "b", "c"});
  ASSERT_EQ(core.scans.size(), 1u);
  settle({"d"});                  // settled meanwhile: after those put back
  state.relaunchingClamd = true;  // the watchdog found clamd gone
  finish({temp / "b", temp / "c"}, true);
  // Five ticks stay below the wait after which clamscan takes over, so the items are still waiting
  // for clamd.
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{temp / "b", temp / "c", temp / "d"}));

  state.relaunchingClamd = false;
  tick();
  ASSERT_EQ(core.scans.size(), 2u);
  EXPECT_EQ(core.scans[1], (std::vector<std::string>{temp / "b", temp / "c", temp / "d"}));
  EXPECT_TRUE(core.clamscanScans.empty());
  // A daemon that was away costs no attempt: nothing is given up on.
  for (int i = 0; i < 2 * ScanBatches::kMostAttempts; ++i) {
    state.relaunchingClamd = true;
    finish(core.scans.back(), true);
    state.relaunchingClamd = false;
    tick();
  }
  EXPECT_TRUE(core.notifications.empty());
  finish();
  EXPECT_TRUE(dispatcher.readyList().empty());
}

TEST_F(Batches, WhileClamdStaysAwayTheWaitingItemsAreScannedByClamscan) {
  state.readyToScan = true;
  state.relaunchingClamd = true;
  settle({"a"});
  // Settling has already used one tick, so this loop brings the total to one short of
  // kClamdWaitTicks. The two ticks that follow pass the limit with one to spare.
  for (int i = 0; i < ScanBatches::kClamdWaitTicks - 2; ++i) tick();
  EXPECT_TRUE(core.scans.empty());
  for (int i = 0; i < 2; ++i) tick();
  ASSERT_EQ(core.clamscanScans.size(), 1u);
  EXPECT_EQ(core.clamscanScans[0], (std::vector<std::string>{temp / "a"}));
  finish();
  EXPECT_TRUE(core.notifications.empty());
}

TEST_F(Batches, BatchesThatNeverReachClamdGoOverToClamscan) {
  state.readyToScan = true;
  settle({"a"});
  // The relaunch flag stays false here: nobody knows that clamd is away, and only the run of
  // unreachable batches tells. The scan from settle is the first of them, so the loop stops one
  // short of the limit and the finish after it completes the run.
  for (int i = 1; i < ScanBatches::kUnreachableBatches; ++i) {
    finish({temp / "a"}, true);
    tick();
  }
  EXPECT_TRUE(core.clamscanScans.empty());
  finish({temp / "a"}, true);
  tick();
  ASSERT_EQ(core.clamscanScans.size(), 1u);
  finish();
  settle({"b"});  // the next batch tries clamd again
  // The core lists clamscan's batches among its scans too. With a limit of 3 that makes 3 tries
  // for a through clamd, 1 through clamscan and 1 for b, 5 in all.
  EXPECT_EQ(core.scans.size(), static_cast<std::size_t>(ScanBatches::kUnreachableBatches) + 2);
  EXPECT_EQ(core.clamscanScans.size(), 1u);
}

TEST_F(Batches, ItemsTheEngineRefusesOrNeverAnswersAreReportedByPath) {
  state.readyToScan = true;
  settle({"refused", "silent", "fine"});
  finish({temp / "silent"}, false, {{temp / "refused", "Access denied."}});
  ASSERT_EQ(core.notifications.size(), 1u);
  EXPECT_NE(core.notifications[0].find(temp / "refused"), std::string::npos);
  // Starts at 2 because settle's scan was the first attempt. A refusal is final and reported at
  // once, so each later batch holds only the silent item, which is reported when its last attempt
  // ends unanswered.
  for (int attempt = 2; attempt <= ScanBatches::kMostAttempts; ++attempt) {
    tick();
    ASSERT_EQ(core.scans.size(), static_cast<std::size_t>(attempt));
    EXPECT_EQ(core.scans.back(), (std::vector<std::string>{temp / "silent"}));
    finish({temp / "silent"});
  }
  ASSERT_EQ(core.notifications.size(), 2u);
  EXPECT_NE(core.notifications[1].find(temp / "silent"), std::string::npos);
  tick();
  EXPECT_EQ(core.scans.size(), static_cast<std::size_t>(ScanBatches::kMostAttempts));
}

TEST_F(Batches, AScanPastItsTimeLimitIsStoppedAndTheItemInHandLeftOut) {
  core.clamdSocket = "/nonexistent/clamd.sock";
  state.readyToScan = true;
  settle({"a", "hangs", "c"});
  const auto limit = ScanDeadline::limitFor(3);
  // One ping interval short of the limit for three items nothing may be stopped; two intervals
  // more end up one past it. The pings are answered all the while, so the fault is put on the item
  // and clamd is not restarted.
  loop.advance(limit - ScanDeadline::kPingInterval);
  EXPECT_EQ(core.count("stopScan"), 0u);
  loop.advance(2 * ScanDeadline::kPingInterval);
  ASSERT_EQ(core.count("stopScan"), 1u);
  EXPECT_EQ(core.count("restartClamd"), 0u);
  // The first unanswered item is taken as the one in hand: hangs is reported and dropped, while c,
  // which was only behind it, is scanned again.
  finish({temp / "hangs", temp / "c"});
  ASSERT_EQ(core.notifications.size(), 1u);
  EXPECT_NE(core.notifications[0].find(temp / "hangs"), std::string::npos);
  tick();
  ASSERT_EQ(core.scans.size(), 2u);
  EXPECT_EQ(core.scans[1], (std::vector<std::string>{temp / "c"}));
}

TEST_F(Batches, ADaemonThatStopsAnsweringIsRestartedAndTheBatchWaitsForIt) {
  core.clamdSocket = "/nonexistent/clamd.sock";
  state.readyToScan = true;
  settle({"a", "b"});
  pingAnswers = false;
  for (int i = 1; i <= ScanDeadline::kSilentPings; ++i) {
    loop.advance(ScanDeadline::kPingInterval);
    // Waiting for pings alone is not enough, since that count rises before the answer is handled.
    // The clock would then move while the ping still counted as out, and the next one would be
    // skipped.
    ASSERT_TRUE(loop.runUntil([&] { return pings == i && batchesLoop.answers == i; }, 10s));
  }
  ASSERT_TRUE(loop.runUntil([&] { return core.count("restartClamd") == 1; }, 10s));
  EXPECT_EQ(core.count("stopScan"), 1u);
  EXPECT_TRUE(state.relaunchingClamd);
  // Unlike at the time limit, no item is blamed: both return to the ready list in order.
  finish({temp / "a", temp / "b"});
  EXPECT_TRUE(core.notifications.empty());
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{temp / "a", temp / "b"}));
}

TEST_F(Batches, ItemsTooLongForAListLineGoInABatchOfTheirOwn) {
  state.readyToScan = false;
  // Five folder names of 200 characters and four slashes make 1004 characters, and "/long" brings
  // it to 1009 below the temporary folder. Each single name stays short enough for the file
  // system.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + "/" +
                           std::string(200, 'g') + "/" + std::string(200, 'h');
  test::makeFolder(temp / deep);
  settle({"short1", deep + "/long", "short2"});
  state.readyToScan = true;
  tick();
  ASSERT_EQ(core.scans.size(), 1u);
  // The long item goes first and alone although it settled second; the short ones keep their order
  // and share the next batch.
  EXPECT_EQ(core.scans[0], (std::vector<std::string>{temp / deep + "/long"}));
  finish();
  tick();
  ASSERT_EQ(core.scans.size(), 2u);
  EXPECT_EQ(core.scans[1], (std::vector<std::string>{temp / "short1", temp / "short2"}));
}

TEST_F(Batches, AnAbortedBatchIsNotScannedAgain) {
  state.readyToScan = true;
  settle({"a"});
  batches.reallyAbortScans();
  // Unanswered items would normally be put back, so the batches have to remember the abort until
  // the scan's end is reported.
  finish({temp / "a"});
  tick();
  EXPECT_EQ(core.scans.size(), 1u);
  EXPECT_TRUE(core.notifications.empty());
}

TEST_F(Batches, OnlyYesAbortsAndWhatWaitsIsStillScannedAfter) {
  state.readyToScan = false;
  settle({"ready"});
  test::writeFile(temp / "waiting", "w");
  // The clock stands still from here until the last alert is answered, so this file stays on the
  // waiting list and shows that an abort does not empty it.
  dispatcher.addToWaitingList(temp / "waiting");

  alerts.answerNext(desktop::alert_result::kDefault);  // "NO"
  batches.abortScans();
  alerts.escapeNext();
  batches.abortScans();
  EXPECT_EQ(core.count("stopScan"), 0u);
  EXPECT_EQ(dispatcher.readyList().size(), 1u);
  EXPECT_EQ(alerts.shown().back().title, strings::text("REALLY_ABORT_SCANS"));

  alerts.answerNext(desktop::alert_result::kAlternate);  // "YES"
  batches.abortScans();
  EXPECT_EQ(core.count("stopScan"), 1u);
  EXPECT_EQ(dispatcher.waitingList().count(temp / "waiting"), 1u);
  state.readyToScan = true;
  loop.advance(1000ms);
  sized();
  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], (std::vector<std::string>{temp / "ready"}));
  ASSERT_EQ(alerts.shown().size(), 3u);
}

// Whether the batch's items still exist is read off the loop's thread; what
// happens before that answer arrives must not lose the batch nor the monitor.
TEST_F(Batches, AnAbortBeforeTheBatchIsLookedAtDropsItAndLeavesTheMonitorReady) {
  state.readyToScan = false;
  settle({"a"});
  state.readyToScan = true;
  batches.startScan();  // its answer comes when the loop runs
  batches.reallyAbortScans();
  sized();
  EXPECT_TRUE(core.scans.empty());
  EXPECT_TRUE(state.readyToScan) << "no scan will end to make it ready again";
  test::writeFile(temp / "later", "x");
  settle({"later"});
  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], std::vector<std::string>{temp / "later"});
}

TEST_F(Batches, AClamdRelaunchBeforeTheBatchIsLookedAtKeepsItForTheNextTick) {
  state.readyToScan = false;
  settle({"a", "b"});
  state.readyToScan = true;
  batches.startScan();
  // The flag changes between the start and the answer, so checking it only in startScan would miss
  // it; it must be read again when the answer arrives, and the whole batch put back in order.
  state.relaunchingClamd = true;
  sized();
  EXPECT_TRUE(core.scans.empty());
  EXPECT_EQ(dispatcher.readyList(), (std::vector<std::string>{temp / "a", temp / "b"}));
  EXPECT_TRUE(state.readyToScan);

  state.relaunchingClamd = false;
  loop.advance(1000ms);
  sized();
  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], (std::vector<std::string>{temp / "a", temp / "b"}));
}

// A volume's items settled, then its server went away while they waited for
// a running scan to end: starting their batch must not hold the monitor.
TEST(BatchesOnADeadMount, AnItemWhoseServerWentAwayWhileItWaitedIsLeftOut) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  struct Delegate : DispatcherDelegate {
    // Keeps the dispatcher from starting a batch by itself; the test calls startScan directly.
    bool readyToScan() override { return false; }
    void startScan() override {}
  } delegate;
  test::TempDir temp;
  test::writeFile(temp / "alive.txt", "x");
  test::VirtualTimeRunLoop loop;
  SentryState state;
  test::ScriptedCore core;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  Dispatcher dispatcher(delegate, loop, 300ms);
  ScanBatches batches{state, dispatcher, core, status, alerts, loop};
  // Goes straight to the ready list, as if both items had settled while the mount still worked.
  dispatcher.putBackItemsToScan({dead.path(), temp / "alive.txt"});
  state.readyToScan = true;

  // Run on a second thread so that a call stuck on the mount can be noticed and freed from this
  // one.
  auto started = std::async(std::launch::async, [&] {
    batches.startScan();
    loop.runUntil([&] { return !dispatcher.measuring(); }, 10s);
  });
  const bool returned = started.wait_for(30s) == std::future_status::ready;
  if (!returned) dead.release();  // frees the waiting thread so that the test can end
  // Must come before the assertion, which leaves the test on failure: the thread uses locals that
  // would be destroyed under it.
  started.get();
  ASSERT_TRUE(returned) << "starting the batch waited for the dead mount";
  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], std::vector<std::string>{temp / "alive.txt"});
  dead.release();
}
