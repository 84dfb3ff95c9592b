#include "platform/prefs/ChangeObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/prefs/DomainStore.h"
#include "platform/runloop/EventLoop.h"
#include "tests/platform/prefs/ChildRun.h"
#include "tests/support/PostedTasks.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDomain = "org.example.Domain";

class ChangeObserverTest : public ::testing::Test {
 protected:
  // Every change the observer reported, one entry per callback.
  std::vector<std::vector<std::string>> reports;
  prefs::ChangeObserver::Callback record = [this](const std::vector<std::string>& files) { reports.push_back(files); };

  bool waitForReports(std::size_t count) {
    return loop.runUntil([&] { return reports.size() >= count; }, 5s);
  }
  void settle() {
    loop.runUntil([] { return false; }, 300ms);
  }
  std::size_t reportsNaming(const std::string& file) const {
    return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(), [&](const auto& files) {
      return std::find(files.begin(), files.end(), file) != files.end();
    }));
  }
  // The marker for "nothing more comes of what happened before": a later
  // change of another watched file in the same folder is read after those,
  // so once it is reported they have been too.
  bool aLaterChangeIsReported() {
    test::writeFile(markerFile, std::to_string(reports.size()));
    const std::size_t seen = reportsNaming(markerFile);
    return loop.runUntil([&] { return reportsNaming(markerFile) > seen; }, 5s);
  }

  test::TempDir dir;
  EventLoop loop;
  std::string folder = dir / "config/korvane";
  std::shared_ptr<prefs::DomainStore> store = prefs::DomainStore::atFolder(folder);
  std::string domainFile = store->pathOfDomain(kDomain);
  std::string markerFile = folder + "/marker";
};

TEST_F(ChangeObserverTest, AnotherProgramsCommitIsReportedOnTheLoop) {
  ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(1)}}), std::nullopt);
  const std::string log = dir / "state/scan.log";
  prefs::ChangeObserver observer(loop, {domainFile, log}, record);
  ASSERT_EQ(observer.error(), std::nullopt);
  const auto result = test::runChild({KORVANE_PREFS_TOOL, "set", folder, kDomain, "k", "from another program"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(waitForReports(1));
  EXPECT_EQ(reports[0], std::vector<std::string>{domainFile});
}

TEST_F(ChangeObserverTest, FoldersThatDoNotExistYetAreWaitedFor) {
  // A first start: neither the preferences folder nor its parent exists.
  prefs::ChangeObserver observer(loop, {domainFile}, record);
  ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(1)}}), std::nullopt);
  ASSERT_TRUE(waitForReports(1));
  settle();
  // The file is watched in its turn once its folder is there.
  const std::size_t before = reports.size();
  ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(2)}}), std::nullopt);
  EXPECT_TRUE(waitForReports(before + 1));
  // And again after the whole folder was removed and made anew.
  settle();
  test::removeTree(dir / "config");
  ASSERT_TRUE(waitForReports(before + 2));
  settle();
  const std::size_t removed = reports.size();
  ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(3)}}), std::nullopt);
  EXPECT_TRUE(waitForReports(removed + 1));
}

TEST_F(ChangeObserverTest, ABurstOfChangesIsGatheredAndOtherFilesInTheFolderAreNotReported) {
  test::makeFolder(folder);
  constexpr auto kGathering = 200ms;
  prefs::ChangeObserver observer(loop, {domainFile, markerFile}, record, kGathering);
  // The lock file, temporary files and other domains change beside it.
  test::writeFile(folder + "/org.example.Other.plist", "x");
  test::writeFile(domainFile + ".lock", "");
  ASSERT_TRUE(aLaterChangeIsReported());
  EXPECT_EQ(reportsNaming(domainFile), 0u);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(i)}}), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(aLaterChangeIsReported());
  // One report a gathering from the first change on, however long a busy
  // disk made the commits take: not one a commit.
  EXPECT_GE(reportsNaming(domainFile), 1u);
  EXPECT_LE(reportsNaming(domainFile), 2u + static_cast<std::size_t>(took / kGathering));
}

TEST_F(ChangeObserverTest, NothingIsDeliveredOnceTheObserverIsGone) {
  test::makeFolder(folder);
  {
    prefs::ChangeObserver observer(loop, {domainFile}, record, 100ms);
    ASSERT_EQ(store->commit(kDomain, {{"k", plist::Value(1)}}), std::nullopt);
    loop.runUntil([] { return false; }, 20ms);  // noticed, and still gathering
  }
  // Past the gathering a timer set before the end would have closed.
  ASSERT_TRUE(test::runPastTimersDueWithin(loop, 100ms));
  EXPECT_TRUE(reports.empty());
}

}  // namespace
