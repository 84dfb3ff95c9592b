// How a scan's progress reaches the screen, on a virtual clock: the status
// line and the progress bar at most ten times a second and never without the
// last count, the application icon at most once per whole percent.
#include "app/logic/infected/InfectedListController.h"
#include "app/logic/scan/ScanFlow.h"
#include "app/logic/scan/ScanIconProgress.h"
#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "tests/app/ScanDoubles.h"
#include "tests/app/ScriptedViews.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
using app::ScanFlow;
using app::ScanIconProgress;

namespace {

// A run the engine ended well, its counts left to the flow's own.
korvane::outcome::ScanOutcome cleanEnd() {
  korvane::outcome::ScanOutcome result;
  result.verdict = korvane::outcome::Verdict::Clean;
  return result;
}

}  // namespace

namespace {

// KVUtils takes a delegate by reference, but these tests call the flow's own methods directly, so
// whatever KVUtils reports through its delegate is dropped here.
class SilentDelegate final : public core::KVUtilsDelegate {
 public:
  void scanStarted() override {}
  void scanFinishedWithStatus(const process::ExitStatus&) override {}
  void scanCrashed(const std::string&, const std::string&) override {}
  void infectionFound(const std::string&, const std::string&) override {}
};

// Wires a ScanFlow to recording views and a recording icon, without a controller and without
// starting an engine. The tests play the engine's part by calling the flow, and time moves only
// when they advance loop_.
class ScanDisplayTest : public ::testing::Test {
 protected:
  ScanDisplayTest() {
    strings::setProgramTable("korvane");
    core::KVUtils::Environment environment;
    environment.programIdentifier = identifiers::kApp;
    environment.application = {"korvane", "0.1.0"};
    // Names a file the fixture never creates, so the system version does not come from the machine
    // that runs the test.
    environment.systemVersionFile = dir_ / "no-SystemVersion.plist";
    environment.systemCandidates = {};
    utils_ = std::make_unique<core::KVUtils>(delegate_, loop_, std::move(environment));
    app::InfectedListController::Services infected;
    infected.icon = &icon_;
    // Has to exist before flow_, which is given a reference to it below.
    infected_ = std::make_unique<app::InfectedListController>(*utils_, &views_, &views_, views_, infected);
    ScanFlow::Host host;
    host.selectedSourcePaths = [this] { return selection_; };
    flow_ = std::make_unique<ScanFlow>(*utils_, loop_, ScanFlow::Views{views_, views_, views_, views_}, std::move(host),
                                       ScanFlow::Services{nullptr, &icon_, nullptr}, *infected_);
  }

  std::size_t statusUpdates() const { return views_.statusLines.size(); }

  // Declared first because the three environment overrides and the constructor build their paths
  // from it. Members are destroyed in reverse, so the flow goes first, while the loop, views,
  // icon, utils and infected list it was given still exist.
  test::TempDir dir_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
  test::ScopedEnv state_{"XDG_STATE_HOME", dir_ / "state"};
  test::ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
  test::VirtualTimeRunLoop loop_;
  SilentDelegate delegate_;
  test::ScriptedViews views_;
  test::RecordingIcon icon_;
  std::vector<std::string> selection_;
  std::unique_ptr<core::KVUtils> utils_;
  std::unique_ptr<app::InfectedListController> infected_;
  std::unique_ptr<ScanFlow> flow_;
};

TEST_F(ScanDisplayTest, AFloodOfProgressReachesTheScreenAtMostTenTimesASecondWithTheLastCount) {
  flow_->scanStarted();
  // The start may write to the views itself, so both counts are taken after it and only the flood
  // is measured.
  const std::size_t statusBefore = statusUpdates();
  const std::size_t progressBefore = views_.progress.size();
  // 100,000 files reported over two seconds, 50 a millisecond.
  std::uint64_t count = 0;
  for (int millisecond = 0; millisecond < 2000; ++millisecond) {
    for (int i = 0; i < 50; ++i) {
      ++count;
      flow_->updateProgressWithMessage("Scanning /data/file" + std::to_string(count));
      flow_->updateProgressBarWithCountOfFilesScannedSoFar(count);
    }
    loop_.advance(1ms);
  }
  const std::size_t statusDuring = statusUpdates() - statusBefore;
  const std::size_t progressDuring = views_.progress.size() - progressBefore;
  // Two virtual seconds at ten updates a second allow 20. The lower bound of 18 catches a throttle
  // that holds everything back until the reports stop.
  EXPECT_LE(statusDuring, 20u);
  EXPECT_GE(statusDuring, 18u);  // and still steadily
  EXPECT_LE(progressDuring, 20u);

  // The very last report, made just before the end, is shown before the end's own text.
  flow_->updateProgressWithMessage("Scanning /data/last");
  // The clock does not move between this report and the end, so no timer can deliver it: the end
  // itself has to write out what is still held back.
  flow_->updateProgressBarWithCountOfFilesScannedSoFar(count + 1);
  flow_->scanFinishedWithOutcome(cleanEnd());
  ASSERT_GE(views_.statusLines.size(), 2u);
  EXPECT_EQ(views_.statusLines[views_.statusLines.size() - 2], "Scanning /data/last");
  EXPECT_EQ(views_.status(), strings::text("SCAN_COMPLETE"));
  bool lastCountShown = false;
  // 100,001 is held exactly by a double, so comparing with == is sound. All states are searched
  // because the end may add one of its own after the last count.
  for (const auto& state : views_.progress) lastCountShown = lastCountShown || state.value == double(count + 1);
  EXPECT_TRUE(lastCountShown);
  // cleanEnd() sets no counts, so the number in the summary has to come from the flow's own tally.
  EXPECT_NE(views_.console.find(strings::format("SUMMARY_SCANNED_FILES", {count + 1})), std::string::npos);

  // Nothing is left to fire later over the finished scan's text.
  loop_.advance(1s);
  EXPECT_EQ(views_.status(), strings::text("SCAN_COMPLETE"));
}

TEST_F(ScanDisplayTest, ABurstOfDetectionsSendsTheBadgeWithTheProgressAndEndsOnTheCount) {
  flow_->scanStarted();
  const int before = icon_.badgeUpdates;  // the start's clearing
  for (int i = 0; i < 1000; ++i) {
    // The paths are never created, and each is different, so every report adds a row of its own.
    flow_->infectionFound("Test", dir_ / ("gone" + std::to_string(i)));
    if (i % 10 == 0) loop_.advance(1ms);
  }
  // The clock moves at i = 0, 10, ... 990, which is 100 steps or 100 ms in all. A thousand
  // detections in that time may send only a handful of badge updates.
  EXPECT_LE(icon_.badgeUpdates - before, 4);
  flow_->scanFinishedWithOutcome(cleanEnd());
  // The badge may lag during the burst, so the end has to bring it to the full count.
  EXPECT_EQ(icon_.badge, 1000);
  EXPECT_EQ(infected_->list().size(), 1000u);
}

TEST_F(ScanDisplayTest, ACountOfAnEarlierScanDoesNotSetTheTotal) {
  flow_->scanStarted();
  // The second argument ties a count to a scan. With 1234 it is not the current one and the
  // maximum stays at 100; with 0 it is accepted and the maximum becomes 5.
  flow_->fileCounterReturned(5, 1234);
  EXPECT_EQ(flow_->progressBarMaxValue(), 100.0);
  flow_->fileCounterReturned(5, 0);
  EXPECT_EQ(flow_->progressBarMaxValue(), 5.0);
}

TEST(ScanIconProgressTest, TheIconIsRedrawnOncePerWholePercentAtMost) {
  test::RecordingIcon icon;
  ScanIconProgress progress(&icon);
  progress.begin(true);
  progress.setTotal(1000);
  for (std::uint64_t count = 1; count <= 1000; ++count) progress.showCount(count);
  // Ten files make one percent: count 10 is the first to reach 1 and count 1000 reaches 100, which
  // gives 100 drawings for 1000 reports.
  ASSERT_EQ(icon.drawn.size(), 100u);
  for (std::size_t i = 1; i < icon.drawn.size(); ++i) EXPECT_GT(icon.drawn[i], icon.drawn[i - 1]);
  EXPECT_EQ(icon.drawn.back(), 100);
  EXPECT_EQ(icon.progress, 1.0);
  progress.end();
  EXPECT_EQ(icon.standard, 1);
  EXPECT_FALSE(icon.progress.has_value());

  // With "UpdateDockIcon" off the icon is never redrawn.
  test::RecordingIcon untouched;
  ScanIconProgress off(&untouched);
  off.begin(false);
  for (std::uint64_t count = 1; count <= 1000; ++count) off.showCount(count);
  EXPECT_TRUE(untouched.drawn.empty());
}

// Shares are rounded down, so 2 of 3 is 66 and not 67, and 100 is reached only with the last file.
// The result is capped at 100, and a total of zero gives 100 instead of a division by zero.
TEST(ScanIconProgressTest, PercentagesBeforeTheCountAndPastTheTotal) {
  struct Case {
    std::uint64_t count;
    double total;
    int percent;
  } cases[] = {
      {0, 100, 0}, {1, 100, 1}, {99, 100, 99}, {150, 100, 100},  // more files than counted
      {1, 0, 100},                                               // a total of none
      {1, 3, 33},  {2, 3, 66},  {3, 3, 100},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(ScanIconProgress::percentOf(row.count, row.total), row.percent) << row.count << "/" << row.total;
  }
}

}  // namespace
