// Hidden copies of moves across file systems left behind by a program that
// quit mid-copy: removed when their claim is free, kept while anyone (this
// process or another) holds it, and never followed when they are links.
#include "core/infected/MovingCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/ItemLocation.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/platform/fs/ScopedTmpfs.h"

using namespace korvane;
using core::MovingCopy;
using test::exists;

namespace {

const std::string kLeftover = ".korvane-moving-00000000000000a1";
const std::string kHeld = ".korvane-moving-00000000000000b2";
const std::string kLink = ".korvane-moving-00000000000000c3";

class MovingCopyTest : public test::InfectedActionsFixture {
 protected:
  MovingCopyTest() {
    test::makeFolder(quarantine);
    folder = std::make_unique<core::ItemLocation>(core::ItemLocation::openFolder(quarantine));
  }
  // A copy and its claim as a program leaves them when it quits mid-copy.
  void leaveCopy(const std::string& name, bool asFolder = false) {
    if (asFolder) {
      test::makeFolder(quarantine + "/" + name + "/inner");
      test::writeFile(quarantine + "/" + name + "/inner/part", "half");
    } else {
      test::writeFile(quarantine + "/" + name, "half a copy");
    }
    test::writeFile(quarantine + "/" + name + ".lock", "", 0600);
  }
  // As the other program holds the claim of a copy in progress.
  int holdClaim(const std::string& name) {
    const int fd = ::open((quarantine + "/" + name + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  int clean(std::chrono::seconds unclaimedAge = MovingCopy::kUnclaimedAge) {
    return MovingCopy::removeAbandoned(folder->folderFd(), unclaimedAge);
  }
  std::unique_ptr<core::ItemLocation> folder;
};

}  // namespace

TEST_F(MovingCopyTest, AnAbandonedCopyGoesAndAHeldOneStays) {
  leaveCopy(kLeftover);
  leaveCopy(".korvane-moving-00000000000000d4", true);
  leaveCopy(kHeld);
  test::writeFile(quarantine + "/.korvane-moving-notours", "kept");  // not a name we make
  test::writeFile(quarantine + "/a.txt", "quarantined");
  const int held = holdClaim(kHeld);

  EXPECT_EQ(clean(), 2);

  EXPECT_EQ(test::namesIn(quarantine),
            (std::vector<std::string>{kHeld, kHeld + ".lock", ".korvane-moving-notours", "a.txt"}));
  ::close(held);
  EXPECT_EQ(clean(), 1);  // once its program is gone
  EXPECT_EQ(test::namesIn(quarantine), (std::vector<std::string>{".korvane-moving-notours", "a.txt"}));
}

TEST_F(MovingCopyTest, AClaimOfThisProcessKeepsItsCopy) {
  int error = 0;
  auto claim = MovingCopy::claim(folder->folderFd(), error);
  ASSERT_TRUE(claim) << error;
  test::writeFile(quarantine + "/" + claim->name(), "being copied");

  EXPECT_EQ(clean(std::chrono::seconds(0)), 0);
  EXPECT_TRUE(exists(quarantine + "/" + claim->name()));

  ASSERT_EQ(::unlink((quarantine + "/" + claim->name()).c_str()), 0);  // renamed, as a finished move does
  claim.reset();
  EXPECT_TRUE(test::namesIn(quarantine).empty()) << "the claim goes with the move";
}

TEST_F(MovingCopyTest, ACopyWithoutClaimGoesOnlyWhenOldEnough) {
  test::writeFile(quarantine + "/" + kLeftover, "from before claims");
  EXPECT_EQ(clean(), 0);
  EXPECT_TRUE(exists(quarantine + "/" + kLeftover));
  EXPECT_EQ(clean(std::chrono::seconds(0)), 1);
  EXPECT_FALSE(exists(quarantine + "/" + kLeftover));
}

TEST_F(MovingCopyTest, LinksAreRemovedAsLinksOrKeptNeverFollowed) {
  const std::string outside = temp / "outside";
  test::makeFolder(outside);
  test::writeFile(outside + "/precious", "keep me");
  test::writeFile(outside + "/claim", "", 0600);
  // A copy that is a link, with a free claim: the link goes, not what it names.
  ASSERT_EQ(::symlink(outside.c_str(), (quarantine + "/" + kLink).c_str()), 0);
  test::writeFile(quarantine + "/" + kLink + ".lock", "", 0600);
  // A claim that is a link is nobody's: its copy stays.
  test::writeFile(quarantine + "/" + kLeftover, "half a copy");
  ASSERT_EQ(::symlink((outside + "/claim").c_str(), (quarantine + "/" + kLeftover + ".lock").c_str()), 0);

  EXPECT_EQ(clean(std::chrono::seconds(0)), 1);

  EXPECT_EQ(test::readFile(outside + "/precious"), "keep me");
  EXPECT_TRUE(exists(outside + "/claim"));
  EXPECT_EQ(test::namesIn(quarantine), (std::vector<std::string>{kLeftover, kLeftover + ".lock"}));
}

TEST_F(MovingCopyTest, AMoveAcrossFileSystemsClearsWhatAnEarlierOneLeft) {
  test::ScopedTmpfs tmpfs(quarantine, 4 << 20);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  folder = std::make_unique<core::ItemLocation>(core::ItemLocation::openFolder(quarantine));
  leaveCopy(kLeftover, true);
  leaveCopy(kHeld);
  const int held = holdClaim(kHeld);
  const auto row = detect(temp / "a.txt", "infected");

  ASSERT_TRUE(actions->quarantineFileAtIndex(row));

  EXPECT_EQ(test::namesIn(quarantine), (std::vector<std::string>{kHeld, kHeld + ".lock", "a.txt"}));
  ::close(held);
}
