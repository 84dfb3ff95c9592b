#include "monitor/logic/dispatch/ScanBatches.h"

#include "platform/base/StringTable.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/DeadMount.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <future>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

struct Batches : ::testing::Test, DispatcherDelegate {
  bool readyToScan() override { return state.readyToScan; }
  void startScan() override { batches.startScan(); }

  // Files written and settled into the ready list.
  void settle(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      test::writeFile(temp / name, "content");
      dispatcher.addToWaitingList(temp / name);
    }
    sized();
    loop.advance(1000ms);
    sized();
  }
  // Sizes are read off the loop's thread.
  void sized() {
    ASSERT_TRUE(loop.runUntil([&] { return !dispatcher.measuring(); }));
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  SentryState state;
  test::ScriptedCore core;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  Dispatcher dispatcher{*this, loop};
  ScanBatches batches{state, dispatcher, core, status, alerts};
};

}  // namespace

TEST_F(Batches, SettledFilesAreScannedAsOneBatchWithoutWhatIsGoneOrExcluded) {
  core.excludes = {core::PathFilter::pattern(".*\\.iso"), core::PathFilter::containment("CACHE")};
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

  batches.scanFinishedWithStatus(0);
  EXPECT_TRUE(state.readyToScan);
  EXPECT_FALSE(core.scanning());
  EXPECT_EQ(status.images.back(), StatusImage::Watching);
  loop.advance(1000ms);
  sized();
  ASSERT_EQ(core.scans.size(), 2u);
  EXPECT_EQ(core.scans[1].size(), 2u);
}

TEST_F(Batches, ACrashedScanGoesBackToIdleWithoutRetrying) {
  state.readyToScan = true;
  settle({"a"});
  batches.scanStarted();
  EXPECT_EQ(status.animation, Animation::Scanning);
  batches.scanCrashed("clamdscan could not be started");
  EXPECT_EQ(status.animation, Animation::None);
  EXPECT_TRUE(state.readyToScan);
  loop.advance(3000ms);
  sized();
  EXPECT_EQ(core.scans.size(), 1u);
}

TEST_F(Batches, OnlyYesAbortsAndWhatWaitsIsStillScannedAfter) {
  state.readyToScan = false;
  settle({"ready"});
  test::writeFile(temp / "waiting", "w");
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
  ScanBatches batches{state, dispatcher, core, status, alerts};
  dispatcher.putBackItemsToScan({dead.path(), temp / "alive.txt"});
  state.readyToScan = true;

  auto started = std::async(std::launch::async, [&] {
    batches.startScan();
    loop.runUntil([&] { return !dispatcher.measuring(); }, 10s);
  });
  const bool returned = started.wait_for(30s) == std::future_status::ready;
  if (!returned) dead.release();  // frees the waiting thread so that the test can end
  started.get();
  ASSERT_TRUE(returned) << "starting the batch waited for the dead mount";
  ASSERT_EQ(core.scans.size(), 1u);
  EXPECT_EQ(core.scans[0], std::vector<std::string>{temp / "alive.txt"});
  dead.release();
}
