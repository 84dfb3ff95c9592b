// korvane-treewatch on a real tree: what it prints when files come, change
// and go, in folders watched with and without their subfolders.
#include "platform/process/ChildProcess.h"
#include "tests/monitor/WalkProbe.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const std::string kTool = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-treewatch";

// The tool running on a thread of the test's that reads what it prints.
class ToolRun {
 public:
  explicit ToolRun(std::vector<std::string> args) {
    args.insert(args.begin(), {"--interval-ms", "50"});
    error_ = child_.start(kTool, args);
    if (!error_)
      reader_ = std::thread([this] {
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
  ~ToolRun() { stop(); }
  bool started() const { return !error_; }

  // The records printed so far (NUL-ended), without the probe's.
  std::vector<std::string> records(bool withProbe = false) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = output_.find('\0', at)) != std::string::npos; at = end + 1) {
      std::string record = output_.substr(at, end - at);
      if (withProbe || !record.ends_with("/" + std::string(kProbe))) out.push_back(std::move(record));
    }
    return out;
  }
  bool printed(const std::string& path, std::chrono::milliseconds patience = 5s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
      for (const auto& record : records())
        if (record == path) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  std::string errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Waits for a whole walk through watchedFolder (a probe there shows it), so
  // what was not printed by then will not be.
  void settle(const std::string& watchedFolder) {
    const std::string probe = watchedFolder + "/" + kProbe;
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
  EXPECT_TRUE(tool.records().empty()) << "the first walk only takes note";

  const std::string odd = temp / "w/deep/er/line\nbreak:\xff.txt";
  test::writeFile(odd, "new");
  ASSERT_TRUE(tool.printed(odd));
  test::writeFile(temp / "w/before.txt", "longer now");
  ASSERT_TRUE(tool.printed(temp / "w/before.txt"));
  test::makeFolder(temp / "w/fresh");
  unlink((temp / "w/before.txt").c_str());
  tool.settle(temp / "w");

  const auto records = tool.records();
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

  test::writeFile(temp / "flat/sub/deep.txt", "x");
  test::writeFile(temp / "tree/Quarantine/kept.bin", "x");
  test::writeFile(temp / "outside/beyond-the-link.txt", "x");
  test::writeFile(temp / "tree/Quarantine-notes.txt", "x");
  test::writeFile(temp / "flat/direct.txt", "x");
  ASSERT_TRUE(tool.printed(temp / "flat/direct.txt"));
  ASSERT_TRUE(tool.printed(temp / "tree/Quarantine-notes.txt"));
  tool.settle(temp / "tree");
  const auto records = tool.records();
  EXPECT_EQ(std::set<std::string>(records.begin(), records.end()),
            (std::set<std::string>{temp / "flat/direct.txt", temp / "tree/Quarantine-notes.txt"}));
}

TEST(TreeWatch, AnUnreadableRootIsSaidAndTheOthersWatched) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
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
  EXPECT_EQ(errors.find("cannot read", errors.find("cannot read") + 1), std::string::npos) << "said once";
}
