// Label and UUID read from a small file-system image, as from a device this
// user may read.
#include "platform/fs/VolumeInfo.h"

#include "platform/base/ProgramSearch.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Searches the sbin folders last, because an ordinary user's search path often lacks them. An
// empty result means the tool is not installed, and the tests then skip.
std::string mkfs() {
  auto folders = programs::searchFolders();
  folders.push_back("/usr/sbin");
  folders.push_back("/sbin");
  return programs::find("mkfs.ext2", folders);
}

// An ext2 image of 4 MiB with this label and UUID; false when it could not be made.
bool makeImage(const std::string& path, const std::string& label, const std::string& uuid) {
  // The file gets its full size first, since mkfs takes the size of the file system from it.
  test::writeFile(path, std::string(4 << 20, '\0'));
  // -F is needed because the target is a plain file and not a block device; without it mkfs would
  // ask or refuse.
  const auto done = process::runToEnd(mkfs(), {"-q", "-F", "-L", label, "-U", uuid, path});
  // Three things must hold: the program ran, it ended by itself and not by a signal, and its code
  // was 0.
  return done && done->status.exited() && done->status.code == 0;
}

}  // namespace

TEST(VolumeProbe, LabelAndUuidComeFromTheImageAsTheyAre) {
  if (mkfs().empty()) GTEST_SKIP() << "mkfs.ext2 (e2fsprogs) is not installed";
  test::TempDir temp;
  // A line break and a byte that is not UTF-8 must come back raw, neither escaped nor cut off.
  const struct {
    std::string label;
  } rows[] = {{"BACKUP"},
              {"two\nlines"},
              {"no\xff"
               "text"}};
  for (const auto& row : rows) {
    const std::string image = temp / "volume.img";
    ASSERT_TRUE(makeImage(image, row.label, "0b2f8d3e-1c1a-4a47-9d3c-5f0c2e7b9a11"));
    const auto identity = fs::VolumeInfo::probe(image);
    EXPECT_EQ(identity.uuid, "0b2f8d3e-1c1a-4a47-9d3c-5f0c2e7b9a11");
    EXPECT_EQ(identity.label, row.label);
  }
}

TEST(VolumeProbe, NoFileSystemOrNoFileGivesNoIdentity) {
  test::TempDir temp;
  // A readable file full of zeros has no file system signature, which must give the same answer as
  // a missing file.
  test::writeFile(temp / "zeros.img", std::string(1 << 20, '\0'));
  for (const std::string& path : {temp / "zeros.img", temp / "missing.img"}) {
    const auto identity = fs::VolumeInfo::probe(path);
    EXPECT_FALSE(identity.uuid.has_value()) << path;
    EXPECT_FALSE(identity.label.has_value()) << path;
  }
}

TEST(VolumeProbe, AnUnlabelledFileSystemHasAUuidButNoLabel) {
  if (mkfs().empty()) GTEST_SKIP() << "mkfs.ext2 (e2fsprogs) is not installed";
  test::TempDir temp;
  ASSERT_TRUE(makeImage(temp / "plain.img", "", "7d4c2a10-5b6e-4f3a-8c1d-2e9f0a1b3c4d"));
  const auto identity = fs::VolumeInfo::probe(temp / "plain.img");
  EXPECT_EQ(identity.uuid, "7d4c2a10-5b6e-4f3a-8c1d-2e9f0a1b3c4d");
  // The label is missing on its own; that must not take the UUID with it.
  EXPECT_FALSE(identity.label.has_value());
}
