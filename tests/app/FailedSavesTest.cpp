// Saves the user starts, on a configuration folder that cannot take them (a
// full file system; CI runs as root, which no permission stops): each says so
// where the user looks, and the stored values stay as they were.
#include <fcntl.h>
#include <unistd.h>

#include "app/logic/commands/ToolbarLayout.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "tests/app/AppFixture.h"
#include "tests/platform/fs/ScopedTmpfs.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;

namespace {

class FailedSavesTest : public test::AppFixture {
 protected:
  // The order is essential: the small file system is mounted first, the values are stored and the
  // controller is made while there is room, and the filler comes last. Filling earlier would make
  // the set-up's own saves fail.
  void SetUp() override {
    const std::string folder = xdg_.config() + "/korvane";
    test::makeFolder(folder);
    // 64 << 10 is 65536 bytes. A mount of its own keeps the filler from using up the real disk.
    tmpfs_ = std::make_unique<test::ScopedTmpfs>(folder, 64 << 10);
    if (!tmpfs_->mounted()) GTEST_SKIP() << tmpfs_->reason();
    storeInDomain(keys::kSourceContents, plist::Value(plist::Array{core::sourceItem("/kept")}));
    storeInDomain(keys::kExcludePatterns, plist::Value(plist::Array{core::exclusionRecordForPath("/kept")}));
    makeController();
    fill(folder + "/filler");
  }

  static void fill(const std::string& path) {
    // Blocks of 4096 bytes are written until write() returns zero or an error, at most 16 full
    // ones in 64 KiB. If open() fails, write() on the invalid descriptor fails too and the loop
    // ends at once.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }

  std::unique_ptr<test::ScopedTmpfs> tmpfs_;
};

}  // namespace

TEST_F(FailedSavesTest, AddingASourceSaysTheListWasNotSaved) {
  const auto before = readFromDomain(keys::kSourceContents);
  controller_->sources().addFilesToSourceListFromArray({"/srv"});
  // The save completes later, through the event loop. Checking before the pending count reaches
  // zero could miss the message.
  ASSERT_TRUE(runUntil([&] { return controller_->sources().commitsPending() == 0; }));
  EXPECT_NE(views_.console.find("The source list could not be saved: "), std::string::npos) << views_.console;
  EXPECT_EQ(readFromDomain(keys::kSourceContents), before);
}

TEST_F(FailedSavesTest, TheToolbarLayoutIsNotChangedAndTheReasonIsGiven) {
  const auto line = app::ToolbarLayout::save(controller_->utils(), {});
  ASSERT_TRUE(line.has_value());
  // rfind with position 0 tests for a prefix. The text of the reason after it is left open.
  EXPECT_EQ(line->rfind("The toolbar could not be saved: ", 0), 0u) << *line;
  // Both views are checked, the controller's preferences and the stored domain, so a value that
  // lingered only in memory would be noticed.
  EXPECT_FALSE(controller_->utils().readPreferenceForKey(app::ToolbarLayout::kKey).has_value());
  EXPECT_FALSE(readFromDomain(app::ToolbarLayout::kKey).has_value());
}

TEST_F(FailedSavesTest, AnExclusionFromTheInfectedListIsSaidToHaveFailed) {
  const auto before = readFromDomain(keys::kExcludePatterns);
  // The byte 0xFF cannot occur in valid UTF-8, so the file has a name that is not proper text. The
  // check below looks only for the words after the name.
  const std::string path = dir_ / "bad\xFF.bin";
  test::writeFile(path, "infected contents");
  auto& infected = controller_->infected();
  ASSERT_TRUE(infected.recordDetection(path, "Test.Pattern"));
  infected.selectionChanged({0});
  controller_->excludeFilesFromFutureScans();
  EXPECT_NE(views_.console.find("was not excluded from future scans: the preferences could not be saved"),
            std::string::npos)
      << views_.console;
  EXPECT_EQ(controller_->utils().readPreferenceForKey(keys::kExcludePatterns), before);
  EXPECT_EQ(readFromDomain(keys::kExcludePatterns), before);
}
