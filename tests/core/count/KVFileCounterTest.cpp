/*
 * Checks how the file counter walks folders, applies exclusions and reports its total, both by
 * calling its counting method directly and by running it as an operation on a queue. The fixture
 * builds a small tree in a temporary folder and captures the system log, which shows the folders
 * that were skipped. A delegate supplies the settings and collects the totals. Tests change those
 * settings first, then call runCounter, which queues a counter and turns the loop until the total
 * arrives.
 */
#include "core/count/KVFileCounter.h"

#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "platform/threads/OperationQueue.h"
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

using korvane::EventLoop;
using korvane::core::KVFileCounter;
using korvane::core::PathFilter;
using korvane::test::makeFolder;
using korvane::test::TempDir;
using korvane::test::writeFile;

namespace {

class Delegate : public korvane::core::KVFileCounterDelegate {
 public:
  void fileCounterReturned(std::int32_t total, std::uint64_t) override {
    totals.push_back(total);
    // Overwritten by each report, so it speaks for the latest one. The main thread is the one that
    // constructed this delegate.
    onMainThread = std::this_thread::get_id() == mainThread;
  }
  std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string& path) override {
    auto found = savedSearches.find(path);
    // No value means the path is not a saved search, while an empty list means a saved search that
    // found nothing.
    if (found == savedSearches.end()) return std::nullopt;
    return found->second;
  }
  bool quarantineFiles() const override { return quarantine; }
  std::vector<PathFilter> counterExcludes() const override { return excludes; }
  std::vector<std::string> exclusionStringsForRootVolScan() const override { return rootExclusions; }
  std::vector<std::string> pathsToScan() const override { return {}; }
  std::optional<std::string> quarantineLocation() const override { return quarantineFolder; }

  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::int32_t> totals;
  bool onMainThread = false;
  std::map<std::string, std::vector<std::string>> savedSearches;
  bool quarantine = false;
  std::optional<std::string> quarantineFolder;
  std::vector<PathFilter> excludes;
  std::vector<std::string> rootExclusions{"/Volumes", "/dev", "/net", "/proc", "/sys", "/run", "/media", "/mnt"};
};

class FileCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previousSink = korvane::systemlog::setSink([this](std::string_view line) { logged.emplace_back(line); });
    // tree/
    //   a.txt b.txt
    //   docs/ one two three   (and an empty folder)
    //   skip-me/ x y
    //   Q/ q1 q2               (quarantine folder)
    //   link-to-docs -> docs    (counted as one entry, never followed)
    //   .hidden/h
    makeFolder(dir / "tree");
    for (const char* file : {"a.txt", "b.txt", "docs/one", "docs/two", "docs/three", "skip-me/x", "skip-me/y", "Q/q1",
                             "Q/q2", ".hidden/h"}) {
      const std::string path = dir / ("tree/" + std::string(file));
      makeFolder(path.substr(0, path.rfind('/')));
      writeFile(path, "x");
    }
    makeFolder(dir / "tree/docs/empty");
    // The relative target is resolved from the link's own folder, so it leads to tree/docs.
    EXPECT_EQ(symlink("docs", (dir / "tree/link-to-docs").c_str()), 0);
  }
  void TearDown() override { korvane::systemlog::setSink(previousSink); }

  std::int32_t runCounter(std::vector<std::string> paths, bool cancelFirst = false) {
    auto counter = std::make_shared<KVFileCounter>(delegate, loop);
    counter->setThePathsToScan(std::move(paths));
    // Cancelling before the counter is queued makes the result independent of timing: it is
    // already cancelled when it starts.
    if (cancelFirst) counter->cancel();
    korvane::threads::OperationQueue queue;
    // Totals pile up over several runs in one test, so a new one is recognised by the list
    // growing.
    const std::size_t before = delegate.totals.size();
    queue.addOperation(counter);
    // The total is delivered on this thread, so the loop has to be turned here; simply waiting for
    // the queue would not bring it in.
    EXPECT_TRUE(loop.runUntil([&] { return delegate.totals.size() > before; }, std::chrono::seconds(20)));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(delegate.onMainThread);
    // After a timeout this returns -1, which no test expects as a total.
    return delegate.totals.size() > before ? delegate.totals.back() : -1;
  }

  TempDir dir;
  EventLoop loop;
  Delegate delegate;
  std::vector<std::string> logged;
  korvane::systemlog::Sink previousSink;
};

}  // namespace

TEST_F(FileCounterTest, CountsPaths) {
  struct Case {
    std::string path;
    std::int32_t count;
  };
  // Folders add nothing themselves: tree gives 2 files at the top, 3 in docs, 2 in skip-me, 2 in
  // Q, 1 in .hidden and 1 for the link, 11 in all. A missing path still counts as 1. The link
  // counts as 1 inside a walk, but is followed to its 3 files when it is the path asked for.
  for (const Case& c : {Case{dir / "tree/a.txt", 1}, Case{dir / "missing", 1}, Case{dir / "tree/docs/empty", 0},
                        Case{dir / "tree/docs", 3}, Case{dir / "tree/docs/", 3}, Case{dir / "tree/link-to-docs", 3},
                        Case{dir / "tree", 11}}) {
    KVFileCounter counter(delegate, loop);
    EXPECT_EQ(counter.countFilesForPath(c.path, {}, false, std::nullopt), c.count) << c.path;
  }
}

TEST_F(FileCounterTest, MainAddsTopLevelPathsAndSavedSearches) {
  const std::string search = dir / "Recent.savedSearch";
  delegate.savedSearches[search] = {dir / "tree/a.txt", dir / "tree/docs"};
  const std::string emptySearch = dir / "Nothing.savedSearch";
  delegate.savedSearches[emptySearch] = {};
  // Each search adds 1 for its own path. The first gives a.txt, the 3 files in docs and itself, 5;
  // the empty one gives 1 and b.txt 1, so 7.
  EXPECT_EQ(runCounter({search, emptySearch, dir / "tree/b.txt"}), (1 + 3 + 1) + 1 + 1);
}

TEST_F(FileCounterTest, FiltersSkipFoldersButStillCountFiles) {
  // The containment filter matches skip-me in spite of its capitals. The last pattern is not a
  // valid regular expression and must not stop the other filters from working.
  delegate.excludes = {PathFilter::containment("SKIP-ME"), PathFilter::pattern(".*/a\\.txt"), PathFilter::pattern("(")};
  EXPECT_EQ(runCounter({dir / "tree"}), 11 - 2);
  // An excluded folder is logged by its bare name, unlike the quarantine folder, which is logged
  // with its full path.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "skipping skip-me"), logged.end());
  EXPECT_EQ(std::find(logged.begin(), logged.end(), "skipping a.txt"), logged.end());  // files are counted, not tested
}

TEST_F(FileCounterTest, QuarantineFolderIsSkippedOnlyWhenQuarantining) {
  delegate.quarantineFolder = dir / "tree/Q";
  // Setting the location alone changes nothing. Once quarantining is on, q1 and q2 drop out and 11
  // becomes 9.
  EXPECT_EQ(runCounter({dir / "tree"}), 11);
  delegate.quarantine = true;
  EXPECT_EQ(runCounter({dir / "tree"}), 9);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "skipping " + (dir / "tree/Q")), logged.end());
}

TEST_F(FileCounterTest, RootFolderSkipsTheRootVolumeExclusionsByPrefix) {
  // With "/" as the only exclusion every top-level folder is left unwalked, so
  // what remains is the root's own non-folders.
  delegate.rootExclusions = {"/"};
  // The expected number is read from the disk, since the root differs between machines. A symbolic
  // link there is not DT_DIR, so it counts as 1 even when it leads to a folder.
  std::int32_t expected = 0;
  DIR* root = opendir("/");
  ASSERT_NE(root, nullptr);
  while (dirent* entry = readdir(root)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && entry->d_type != DT_DIR) ++expected;
  }
  closedir(root);
  KVFileCounter counter(delegate, loop);
  EXPECT_EQ(counter.countFilesForPath("/", {}, false, std::nullopt), expected);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "skipping /usr"), logged.end());
}

TEST_F(FileCounterTest, CancelledCountStopsEachFolderAfterItsFirstEntryAndStillReports) {
  makeFolder(dir / "many");
  for (int i = 0; i < 50; ++i) writeFile(dir / ("many/f" + std::to_string(i)), "x");
  // Each walk of many stops at 1 of its 50 files and a.txt adds 1, so the total is 3 where a full
  // count would give 101. Later paths are still visited after the cancel.
  EXPECT_EQ(runCounter({dir / "many", dir / "tree/a.txt", dir / "many"}, /*cancelFirst=*/true), 1 + 1 + 1);
}

TEST_F(FileCounterTest, QueueCancelDeliversThePartialTotal) {
  makeFolder(dir / "big");
  // Twenty folders of 1000 files give 20000, enough that the walk is unlikely to end before the
  // cancel below reaches it.
  for (int d = 0; d < 20; ++d) {
    makeFolder(dir / ("big/" + std::to_string(d)));
    for (int i = 0; i < 1000; ++i) writeFile(dir / ("big/" + std::to_string(d) + "/" + std::to_string(i)), "");
  }
  auto counter = std::make_shared<KVFileCounter>(delegate, loop);
  counter->setThePathsToScan({dir / "big"});
  korvane::threads::OperationQueue queue(1);
  queue.addOperation(counter);
  // The cancel may come before the operation starts or in the middle of its walk; in both cases a
  // total must still be delivered.
  queue.cancelAllOperations();
  ASSERT_TRUE(loop.runUntil([&] { return !delegate.totals.empty(); }, std::chrono::seconds(20)));
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_LT(delegate.totals.back(), 20000);
  EXPECT_TRUE(counter->isFinished());
}
