#include "desktop/MountNotifier.h"
#include "desktop/QtMountEvents.h"

#include "tests/support/QtEventLoop.h"
#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(MountNotifier, TmpfsMountArrivesOnTheEventLoop) {
  test::qtApp();
  test::TempDir temp;
  test::makeFolder(temp / "Backup");
  std::vector<fs::MountEvent> mine;
  desktop::MountNotifier notifier([&](const std::vector<fs::MountEvent>& events) {
    for (const auto& event : events) {
      if (event.volume.mountPoint == temp / "Backup") mine.push_back(event);
    }
  });
  ASSERT_TRUE(notifier.isWatching());
  test::ScopedTmpfs volume(temp / "Backup", 4 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 1; }));
  EXPECT_EQ(mine[0].kind, fs::MountEvent::Kind::Mounted);
  EXPECT_EQ(mine[0].volume.totalBytes, 4u << 20);
  EXPECT_FALSE(mine[0].volume.uuid.has_value());
  ASSERT_TRUE(volume.unmount());
  ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 2; }));
  EXPECT_EQ(mine[1].kind, fs::MountEvent::Kind::Unmounted);
}

TEST(QtMountEvents, MountsArriveOnlyWhileSubscribed) {
  test::qtApp();
  test::TempDir temp;
  test::makeFolder(temp / "Stick");
  std::vector<fs::MountEvent> mine;
  desktop::QtMountEvents mounts;
  ASSERT_TRUE(mounts.subscribe([&](const std::vector<fs::MountEvent>& events) {
    for (const auto& event : events) {
      if (event.volume.mountPoint == temp / "Stick") mine.push_back(event);
    }
  }));
  {
    test::ScopedTmpfs volume(temp / "Stick", 4 << 20);
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 1; }));
    mounts.unsubscribe();
  }
  test::ScopedTmpfs again(temp / "Stick", 4 << 20);
  EXPECT_FALSE(test::spinUntil([&] { return mine.size() > 1; }, std::chrono::milliseconds(500)));

  desktop::QtMountEvents broken("/nonexistent/mountinfo");
  EXPECT_FALSE(broken.subscribe([](const std::vector<fs::MountEvent>&) {}));
}
