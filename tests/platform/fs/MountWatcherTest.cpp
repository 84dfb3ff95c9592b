#include "platform/fs/MountWatcher.h"

#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace korvane;
using fs::MountEvent;

namespace {

// Events about one mount point, gathered until count of them arrived or the time passed.
std::vector<MountEvent> eventsFor(fs::MountWatcher& watcher, const std::string& mountPoint, std::size_t count,
                                  std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  std::vector<MountEvent> mine;
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (mine.size() < count && std::chrono::steady_clock::now() < deadline) {
    // Other mounts on the machine may change meanwhile, so their events are dropped. The deadline
    // is looked at between waits, so a wait begun just before it can end after it.
    for (auto& event : watcher.waitForChanges(1000)) {
      if (event.volume.mountPoint == mountPoint) mine.push_back(event);
    }
  }
  return mine;
}

}  // namespace

TEST(MountWatcher, TmpfsMountAndUnmountAreReportedOnce) {
  test::TempDir temp;
  test::makeFolder(temp / "ScanMe");
  // The watcher has to exist before the mount, or the tmpfs would belong to its starting state and
  // not be a change.
  fs::MountWatcher watcher;
  ASSERT_GE(watcher.fd(), 0) << watcher.error();
  test::ScopedTmpfs volume(temp / "ScanMe", 8 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();

  auto mounted = eventsFor(watcher, temp / "ScanMe", 1);

  ASSERT_EQ(mounted.size(), 1u);
  const auto& v = mounted[0].volume;
  EXPECT_EQ(mounted[0].kind, MountEvent::Kind::Mounted);
  EXPECT_EQ(v.name, "ScanMe");
  EXPECT_FALSE(v.uuid.has_value());
  // 8 << 20 is 8 MiB, the size asked for at the mount; nothing is written yet, so all of it is
  // free.
  EXPECT_EQ(v.totalBytes, 8u << 20);
  EXPECT_EQ(v.freeBytes, v.totalBytes);
  EXPECT_EQ(v.fsType, "tmpfs");
  EXPECT_FALSE(v.hidden);
  // Nothing more about this mount while it stays.
  EXPECT_TRUE(eventsFor(watcher, temp / "ScanMe", 1, std::chrono::milliseconds(500)).empty());

  ASSERT_TRUE(volume.unmount());
  auto unmounted = eventsFor(watcher, temp / "ScanMe", 1);
  ASSERT_EQ(unmounted.size(), 1u);
  EXPECT_EQ(unmounted[0].kind, MountEvent::Kind::Unmounted);
}

TEST(MountWatcher, MissingTableIsAnError) {
  fs::MountWatcher watcher("/nonexistent/mountinfo");
  EXPECT_LT(watcher.fd(), 0);
  EXPECT_FALSE(watcher.error().empty());
  EXPECT_TRUE(watcher.takeChanges().empty());
}

// A bind mount (of a whole file system or of a folder of it) shows what is
// mounted already: it is marked, a first mount of a file system is not.
TEST(MountWatcher, ABindMountOfWhatIsMountedIsMarkedRepeated) {
  test::TempDir temp;
  const std::string table = temp / "mountinfo";
  const std::string before =
      "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 20 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n";
  test::writeFile(table, before);
  fs::MountWatcher watcher(table, temp / "disk");
  ASSERT_GE(watcher.fd(), 0) << watcher.error();
  test::writeFile(table, before +
                             "31 20 8:17 / /srv/stick-again rw - vfat /dev/sdb1 rw\n"
                             "32 20 8:1 /home/u/Projects /mnt/projects rw - ext4 /dev/sda1 rw\n"
                             "33 20 8:33 / /media/u/NEW rw - ext4 /dev/sdc1 rw\n"
                             "34 20 8:33 / /media/u/NEW-bound rw - ext4 /dev/sdc1 rw\n");
  const auto changes = watcher.takeTableChanges();
  ASSERT_EQ(changes.size(), 4u);
  const struct {
    const char* mountPoint;
    bool repeated;
  } rows[] = {
      {"/srv/stick-again", true},    // the stick, mounted before
      {"/mnt/projects", true},       // a folder of the root file system
      {"/media/u/NEW", false},       // a new volume
      {"/media/u/NEW-bound", true},  // the new volume once more
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].entry.mountPoint, rows[i].mountPoint);
    EXPECT_EQ(changes[i].entry.repeated, rows[i].repeated) << rows[i].mountPoint;
    EXPECT_EQ(fs::VolumeInfo::fromTable(changes[i].entry).repeatsAMount, rows[i].repeated) << rows[i].mountPoint;
  }
}
