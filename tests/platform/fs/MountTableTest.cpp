/*
 * Checks the mount table code on three levels: parsing of a fixed text in the mountinfo layout,
 * the rule that hides system mounts, and a read of the running machine's own table. The first two
 * work on made-up input and give the same result on any machine. The last one can rely on little
 * more than a root mount being there.
 */
#include "platform/fs/MountTable.h"

#include <gtest/gtest.h>

using namespace korvane::fs;

TEST(MountTable, ParsesFieldsEscapesAndOptionalFields) {
  const std::string text =
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "90 28 0:50 / /media/u/My\\040Disk rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
      "garbage line\n"
      "91 28 0:51 /sub /mnt/bind rw - btrfs /dev/sdc rw\n"
      "92 28 0:52 / /no/separator rw ext4 /dev/sdd rw\n";
  // Five lines go in and three entries come out: the garbage line and the line without a lone "-"
  // are dropped, and neither spoils its neighbours.
  auto entries = MountTable::parse(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mountPoint, "/");
  EXPECT_EQ(entries[0].fsType, "ext4");
  EXPECT_EQ(entries[1].id, 90);
  EXPECT_EQ(entries[1].parentId, 28);
  EXPECT_EQ(entries[1].device, "0:50");
  // Fields are split at spaces, so a space in a path is written as octal 040, which is 32.
  EXPECT_EQ(entries[1].mountPoint, "/media/u/My Disk");
  // The type is found after the dash, so two optional fields (shared:5 master:2) must not shift
  // it.
  EXPECT_EQ(entries[1].fsType, "vfat");
  EXPECT_EQ(entries[1].source, "/dev/sdb1");
  EXPECT_EQ(entries[2].root, "/sub");
}

TEST(MountTable, HidesKernelFileSystemsAndSystemFolders) {
  struct Case {
    const char* mountPoint;
    const char* type;
    bool hidden;
  };
  const Case cases[] = {
      {"/", "ext4", false},
      {"/proc", "proc", true},
      {"/sys/fs/cgroup", "cgroup2", true},
      {"/dev/shm", "tmpfs", true},
      {"/run/user/1000", "tmpfs", true},
      {"/run/media/u/USB", "vfat", false},
      {"/media/u/USB", "exfat", false},
      {"/mnt/x", "tmpfs", false},
      {"/home/u/x", "devpts", true},
      {"/devices", "ext4", false},
  };
  for (const auto& c : cases) {
    MountEntry entry;
    entry.mountPoint = c.mountPoint;
    entry.fsType = c.type;
    EXPECT_EQ(MountTable::isHidden(entry), c.hidden) << c.mountPoint;
  }
}

TEST(MountTable, ReadsTheLiveTable) {
  auto entries = MountTable::read();
  ASSERT_FALSE(entries.empty());
  bool root = false;
  for (const auto& entry : entries) root = root || entry.mountPoint == "/";
  EXPECT_TRUE(root);
}
