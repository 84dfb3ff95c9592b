// korvane-treewatch on a real tree: what it prints when files come, change
// and go, in folders watched with and without their subfolders, and what its
// first walk reports of what changed while it ran.
#include "monitor/treewatch/TreeScan.h"
#include "platform/process/ChildProcess.h"
#include "tests/monitor/WalkProbe.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

// The walker is tested at two levels: as the built program, run as a child process whose output is
// read back, and as a TreeScan called directly where a test must act in the middle of a walk or
// between two. With the program, printed() polls for one record, and settle() waits until a whole
// walk has passed; only after settle() does a missing record prove anything. With TreeScan, each
// walk() call is one pass that reports through callbacks, so a test can compare what successive
// passes report.
const std::string kTool = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-treewatch";

// The tool running on a thread of the test's that reads what it prints.
class ToolRun {
 public:
  explicit ToolRun(std::vector<std::string> args) {
    // Put in front because the callers' arguments contain "--", after which the tool expects
    // folders. The short interval keeps the waits in these tests short.
    args.insert(args.begin(), {"--interval-ms", "50"});
    error_ = child_.start(kTool, args);
    if (!error_)
      reader_ = std::thread([this] {
        // This call lasts as long as the child does, so the reader thread spends its life here,
        // and both callbacks take the lock because the test's thread reads the same strings.
        status_ = child_.waitForExit(
            [this](std::string_view chunk) {
              std::lock_guard lock(mutex_);
              output_.append(chunk);
            },
            [this](std::string_view chunk) {
              std::lock_guard lock(mutex_);
              errors_.append(chunk);
            });
      });
  }
  // Destroying a std::thread that is still joinable ends the whole program, so the reader is
  // joined first.
  ~ToolRun() { stop(); }
  bool started() const { return !error_; }

  // The records printed so far (NUL-ended), without the probe's.
  std::vector<std::string> records(bool withProbe = false) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::size_t at = 0;
    // A record whose NUL has not arrived yet is left for a later call, since a chunk may end in
    // the middle of a path. With "a", NUL, "b" as the output, only "a" is returned.
    for (std::size_t end; (end = output_.find('\0', at)) != std::string::npos; at = end + 1) {
      std::string record = output_.substr(at, end - at);
      if (withProbe || !record.ends_with("/" + std::string(kProbe))) out.push_back(std::move(record));
    }
    return out;
  }
  bool printed(const std::string& path, std::chrono::milliseconds patience = 5s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    // The records are looked at before the time is, so even a patience of zero gets one look.
    do {
      for (const auto& record : records())
        if (record == path) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  // Drops what was printed so far.
  void forget() {
    std::lock_guard lock(mutex_);
    // A half-received record is kept so that its rest still fits. For "a", NUL, "b", NUL, "par"
    // the last NUL is at 3, four bytes go and "par" stays. Without a NUL, npos + 1 wraps to 0 and
    // nothing is erased.
    output_.erase(0, output_.rfind('\0') + 1);
  }
  std::string errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Waits for a whole walk through watchedFolder (a probe there shows it), so
  // what was not printed by then will not be.
  void settle(const std::string& watchedFolder) {
    const std::string probe = watchedFolder + "/" + kProbe;
    // The probe helper gets the file's path, a way to count how often the tool has printed it, and
    // a way to wait. The count needs records(true), as records() leaves the probe out by default.
    test::WalkProbe walks(
        probe,
        [this, probe] {
          const auto all = records(true);
          return static_cast<std::size_t>(std::count(all.begin(), all.end(), probe));
        },
        [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
          const auto until = std::chrono::steady_clock::now() + limit;
          while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
          }
          return true;
        });
    ASSERT_TRUE(walks.wholeWalkRan()) << "the tool does not walk " << watchedFolder;
  }
  static constexpr const char* kProbe = ".walk-probe";
  // The child is ended first, because the reader returns only when the child exits. When the start
  // failed or stop() has already run, there is no thread to join and nothing happens.
  void stop() {
    if (reader_.joinable()) {
      child_.terminate();
      reader_.join();
    }
  }

 private:
  process::ChildProcess child_;
  std::optional<std::string> error_;
  std::thread reader_;
  // Guards output_ and errors_, which the reader fills while the test reads them.
  std::mutex mutex_;
  std::string output_;
  std::string errors_;
  process::ExitStatus status_;
};

}  // namespace

TEST(TreeWatch, NewAndChangedFilesArePrintedOnceEachAsNulEndedRecords) {
  test::TempDir temp;
  test::makeFolder(temp / "w/deep/er");
  test::writeFile(temp / "w/before.txt", "old");
  ToolRun tool({"--", temp / "w"});
  ASSERT_TRUE(tool.started());
  tool.settle(temp / "w");
  // Written just before the start: within the first walk's margin, so it may
  // be printed once; nothing else is.
  const auto first = tool.records();
  EXPECT_LE(first.size(), 1u);
  for (const auto& record : first) EXPECT_EQ(record, temp / "w/before.txt");
  tool.forget();

  // A line break and a byte that is not valid UTF-8 are both legal in a file name; the path must
  // come back byte for byte, with NUL as the only separator.
  const std::string odd = temp / "w/deep/er/line\nbreak:\xff.txt";
  test::writeFile(odd, "new");
  ASSERT_TRUE(tool.printed(odd));
  test::writeFile(temp / "w/before.txt", "longer now");
  ASSERT_TRUE(tool.printed(temp / "w/before.txt"));
  test::makeFolder(temp / "w/fresh");
  // Removed only after its change was printed; otherwise a walk might never have met the longer
  // file.
  unlink((temp / "w/before.txt").c_str());
  tool.settle(temp / "w");

  const auto records = tool.records();
  // Comparing vectors checks order and count as well: the odd name was printed before the second
  // file was rewritten.
  EXPECT_EQ(records, (std::vector<std::string>{odd, temp / "w/before.txt"}))
      << "folders, removals and unchanged files are not printed";
}

TEST(TreeWatch, FlatFoldersExcludedFoldersAndLinksAreRespected) {
  test::TempDir temp;
  test::makeFolder(temp / "flat/sub");
  test::makeFolder(temp / "tree/Quarantine");
  test::makeFolder(temp / "outside");
  ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "tree/link").c_str()), 0);
  ToolRun tool({"--exclude", temp / "tree/Quarantine", "--flat", temp / "flat", "--", temp / "tree"});
  ASSERT_TRUE(tool.started());
  tool.settle(temp / "tree");
  tool.forget();  // the link was made just before the start

  test::writeFile(temp / "flat/sub/deep.txt", "x");
  test::writeFile(temp / "tree/Quarantine/kept.bin", "x");
  test::writeFile(temp / "outside/beyond-the-link.txt", "x");
  // Its path begins with the excluded folder's path but lies outside it, so an exclusion that
  // compares bare prefixes would lose this file.
  test::writeFile(temp / "tree/Quarantine-notes.txt", "x");
  test::writeFile(temp / "flat/direct.txt", "x");
  // deep.txt was written before direct.txt, so once this is printed, the flat folder has been read
  // with deep.txt already in place. settle() puts its probe in the other tree and would not show
  // that.
  ASSERT_TRUE(tool.printed(temp / "flat/direct.txt"));
  ASSERT_TRUE(tool.printed(temp / "tree/Quarantine-notes.txt"));
  tool.settle(temp / "tree");
  const auto records = tool.records();
  // Compared as sets, because the two folders may be walked in either order.
  EXPECT_EQ(std::set<std::string>(records.begin(), records.end()),
            (std::set<std::string>{temp / "flat/direct.txt", temp / "tree/Quarantine-notes.txt"}));
}

TEST(TreeWatch, AnUnreadableRootIsSaidAndTheOthersWatched) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  // runToEnd suits only these calls, in which the tool gives up by itself; with good arguments it
  // goes on walking.
  const auto done = process::runToEnd(kTool, {"--interval-ms", "nope", "--", temp / "w"});
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status.code, 2);
  const auto relative = process::runToEnd(kTool, {"--", "relative/folder"});
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->status.code, 2);
  EXPECT_NE(relative->error.find("not an absolute path"), std::string::npos);

  ToolRun tool({"--", temp / "missing", temp / "w"});
  ASSERT_TRUE(tool.started());
  tool.settle(temp / "w");
  test::writeFile(temp / "w/seen.txt", "x");
  EXPECT_TRUE(tool.printed(temp / "w/seen.txt"));
  const std::string errors = tool.errors();
  EXPECT_NE(errors.find("cannot read " + temp / "missing"), std::string::npos) << errors;
  // The second search starts one character after the first hit. The missing folder is met again on
  // later walks, yet the message must not be repeated.
  EXPECT_EQ(errors.find("cannot read", errors.find("cannot read") + 1), std::string::npos) << "said once";
}

namespace {

// Uses the status change time, which utimensat cannot set to a chosen value as it can the
// modification time. lstat looks at a link itself, not at its target.
timespec statusChanged(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_ctim;
}

// Strictly later: equal times give false, so momentAfter() goes on waiting while the clock still
// shows the file's own time.
bool later(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// A moment after path's last status change that every later change is at or
// after: file times come from the kernel's coarse clock, so wait until it has
// moved past.
timespec momentAfter(const std::string& path) {
  const timespec last = statusChanged(path);
  timespec now{};
  for (;;) {
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (later(now, last)) return now;
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

TEST(TreeWatchFirstWalk, ReportsWhatChangedWhileItRanAndOnlyThat) {
  test::TempDir temp;
  test::makeFolder(temp / "w/sub");
  test::makeFolder(temp / "elsewhere");
  test::writeFile(temp / "w/old.txt", "old");
  test::writeFile(temp / "w/sub/rewritten.txt", "old");
  test::writeFile(temp / "elsewhere/kept-times.txt", "copied with its times");
  const timespec longAgo{978307200, 0};  // 2001: as cp -p or rsync -a leave it
  const timespec times[2] = {longAgo, longAgo};
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "elsewhere/kept-times.txt").c_str(), times, 0), 0);
  // Taken after utimensat, which itself moves the status change time to now. This file was touched
  // last, so old.txt is older than the start as well.
  const timespec start = momentAfter(temp / "elsewhere/kept-times.txt");

  treewatch::TreeScan scan({{temp / "w", true}}, {}, start);
  bool changedDuringWalk = false;
  // Entering the root, before the walk has read what it holds: whatever
  // changes now is met by this walk only after it changed.
  scan.setEnteringFolder([&](const std::string& folder) {
    // The hook is called for other folders and on the second walk too; without the flag, that walk
    // would meet freshly rewritten files and the rename would fail.
    if (folder != temp / "w" || changedDuringWalk) return;
    changedDuringWalk = true;
    test::writeFile(temp / "w/arrived.txt", "new");
    test::writeFile(temp / "w/sub/rewritten.txt", "new");
    // The file keeps its modification time of 2001, so comparing that with the start would miss
    // it; on the usual Linux file systems the rename updates its status change time.
    ASSERT_EQ(rename((temp / "elsewhere/kept-times.txt").c_str(), (temp / "w/sub/kept-times.txt").c_str()), 0);
  });
  std::vector<std::string> reported;
  const auto collect = [&](const std::string& path) { reported.push_back(path); };
  const auto noProblem = [](const std::string& line) { ADD_FAILURE() << line; };

  scan.walk(collect, noProblem);
  ASSERT_TRUE(changedDuringWalk);
  EXPECT_EQ(
      std::set<std::string>(reported.begin(), reported.end()),
      (std::set<std::string>{temp / "w/arrived.txt", temp / "w/sub/rewritten.txt", temp / "w/sub/kept-times.txt"}))
      << "old.txt was there before the start";
  // The set above hides duplicates, so the plain count is checked too.
  EXPECT_EQ(reported.size(), 3u) << "each once";

  reported.clear();
  scan.walk(collect, noProblem);
  EXPECT_TRUE(reported.empty()) << "what the first walk reported is not reported again";
}

TEST(TreeWatchFirstWalk, WithoutAStartMomentOnlyTakesNote) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::writeFile(temp / "w/new.txt", "new");
  treewatch::TreeScan scan({{temp / "w", true}}, {});
  std::vector<std::string> reported;
  // Without a start moment, the first walk has nothing to compare with and only remembers what it
  // finds; the second walk reports against that.
  scan.walk([&](const std::string& path) { reported.push_back(path); }, [](const std::string&) {});
  EXPECT_TRUE(reported.empty());
  test::writeFile(temp / "w/new.txt", "longer now");
  scan.walk([&](const std::string& path) { reported.push_back(path); }, [](const std::string&) {});
  EXPECT_EQ(reported, std::vector<std::string>{temp / "w/new.txt"});
}

// Another file system mounted inside a watched tree is a volume of its own:
// the walk does not cross into it.
TEST(TreeWatchWalk, StaysOnTheFileSystemOfTheWatchedFolder) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
  test::TempDir temp;
  test::makeFolder(temp / "w/volume");
  ASSERT_EQ(mount("korvane-test", (temp / "w/volume").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  treewatch::TreeScan scan({{temp / "w", true}}, {});
  std::vector<std::string> reported;
  const auto collect = [&](const std::string& path) { reported.push_back(path); };
  const auto noProblem = [](const std::string& line) { ADD_FAILURE() << line; };
  // This walk sets the baseline, so both files written next would count as new if the walk reached
  // them.
  scan.walk(collect, noProblem);
  test::writeFile(temp / "w/here.txt", "h");
  test::writeFile(temp / "w/volume/there.txt", "t");
  scan.walk(collect, noProblem);
  // Done before the check and before the temporary folder is removed. MNT_DETACH takes the mount
  // out of the tree at once, even if something still uses it.
  umount2((temp / "w/volume").c_str(), MNT_DETACH);
  EXPECT_EQ(reported, std::vector<std::string>{temp / "w/here.txt"});
}

TEST(TreeWatchWalk, ARewriteOfTheSameSizeWithItsTimeSetBackIsReported) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::writeFile(temp / "w/same-size.bin", "harmless");
  const timespec longAgo{978307200, 0};
  const timespec times[2] = {longAgo, longAgo};
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "w/same-size.bin").c_str(), times, 0), 0);
  treewatch::TreeScan scan({{temp / "w", true}}, {}, std::nullopt);
  std::vector<std::string> reported;
  const auto collect = [&](const std::string& path) { reported.push_back(path); };
  const auto noProblem = [](const std::string& line) { ADD_FAILURE() << line; };
  scan.walk(collect, noProblem);
  reported.clear();

  momentAfter(temp / "w/same-size.bin");                  // the rewrite's status change is a later one
  test::writeFile(temp / "w/same-size.bin", "infected");  // same length
  // The size (8 bytes both times) and the modification time are now what the first walk saw; of
  // the file's times, the status change time still tells of the rewrite.
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "w/same-size.bin").c_str(), times, 0), 0);
  scan.walk(collect, noProblem);
  EXPECT_EQ(reported, (std::vector<std::string>{temp / "w/same-size.bin"}));
}
