/*
 * Mounts real file systems and checks that the matching events reach callbacks on the Qt event
 * loop. The tests cover a plain mount and unmount, a subscription ended halfway, and a network
 * mount that does not answer. They skip themselves where mounting is not possible. Callbacks keep
 * only events for the test's own temporary folders, because other mounts on the machine may change
 * at the same time.
 */
#include "desktop/MountNotifier.h"
#include "desktop/QtMountEvents.h"

#include "tests/support/DeadMount.h"
#include "tests/support/QtEventLoop.h"
#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <future>
#include <unistd.h>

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
  // Watching must have begun before the mount below, or there would be no change to report.
  ASSERT_TRUE(notifier.isWatching());
  test::ScopedTmpfs volume(temp / "Backup", 4 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 1; }));
  EXPECT_EQ(mine[0].kind, fs::MountEvent::Kind::Mounted);
  EXPECT_EQ(mine[0].volume.totalBytes, 4u << 20);
  // A tmpfs has no backing device and so no file system UUID.
  EXPECT_FALSE(mine[0].volume.uuid.has_value());
  ASSERT_TRUE(volume.unmount());
  ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 2; }));
  EXPECT_EQ(mine[1].kind, fs::MountEvent::Kind::Unmounted);
}

TEST(QtMountEvents, MountsArriveOnlyWhileSubscribed) {
  test::qtApp();
  test::TempDir temp;
  test::makeFolder(temp / "Stick");
  std::vector<fs::MountEvent> mine, witnessed;
  // Both subscribers get the same filter and differ only in the vector they fill, so their counts
  // can be compared.
  const auto into = [&](std::vector<fs::MountEvent>& list) {
    return [&](const std::vector<fs::MountEvent>& events) {
      for (const auto& event : events) {
        if (event.volume.mountPoint == temp / "Stick") list.push_back(event);
      }
    };
  };
  desktop::QtMountEvents mounts;
  ASSERT_TRUE(mounts.subscribe(into(mine)));
  // Still subscribed, it hears what this one hears: the marker that the
  // changes below have reached this program.
  desktop::QtMountEvents witness;
  {
    // The inner block ends this mount: the destructor unmounts at the closing brace. By then
    // mounts has unsubscribed and witness has subscribed, so only witness should hear of the
    // unmount.
    test::ScopedTmpfs volume(temp / "Stick", 4 << 20);
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    ASSERT_TRUE(test::spinUntil([&] { return mine.size() == 1; }));
    mounts.unsubscribe();
    ASSERT_TRUE(witness.subscribe(into(witnessed)));
  }
  ASSERT_TRUE(test::spinUntil([&] { return witnessed.size() == 1; }));  // gone
  test::ScopedTmpfs again(temp / "Stick", 4 << 20);
  ASSERT_TRUE(test::spinUntil([&] { return witnessed.size() == 2; }));  // and back
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  // Still just the first mount. The witness has counted the unmount and the second mount, and
  // posted events have run, so a late delivery would have been seen.
  EXPECT_EQ(mine.size(), 1u);

  desktop::QtMountEvents broken("/nonexistent/mountinfo");
  EXPECT_FALSE(broken.subscribe([](const std::vector<fs::MountEvent>&) {}));
}

// A network mount whose server is gone, then a working one: the loop's timers
// go on while the first is described, and both arrive in the table's order,
// the dead one without sizes once its time is up.
TEST(MountNotifierOnADeadMount, TheLoopRunsOnAndTheNextMountFollows) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;  // while still one thread
  test::qtApp();
  test::TempDir temp;
  test::makeFolder(temp / "net");
  test::makeFolder(temp / "Stick");
  std::vector<fs::MountEvent> mine;
  // -1 means no event came, which also fails the check for 10 ticks below.
  int ticksBeforeFirst = -1;
  int ticks = 0;
  // The two seconds are how long a mount may take to answer. With a tick every 50 ms that is about
  // 40 ticks before the first event; the test asks for 10, which leaves room for a slow machine.
  desktop::MountNotifier notifier(
      [&](const std::vector<fs::MountEvent>& events) {
        for (const auto& event : events) {
          // rfind with position 0 only tests whether the path starts with the temporary folder.
          if (event.volume.mountPoint.rfind(std::string(temp.path()), 0) != 0) continue;
          if (mine.empty()) ticksBeforeFirst = ticks;
          mine.push_back(event);
        }
      },
      false, "/proc/self/mountinfo", std::chrono::seconds(2));
  ASSERT_TRUE(notifier.isWatching());
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(50);

  // Mounted before the tmpfs, so that it comes first in the table and the working mount has to
  // wait behind it.
  test::DeadMount dead(temp / "net");
  if (!dead.mounted()) GTEST_SKIP() << dead.reason();
  test::ScopedTmpfs stick(temp / "Stick", 4 << 20);
  if (!stick.mounted()) GTEST_SKIP() << stick.reason();
  // Should the main thread be caught after all, the dead mount lets go in the
  // end, so the test fails instead of hanging.
  std::promise<void> finished;
  // The 20 seconds must stay longer than the 15 of spinUntil below. An ordinary timeout then ends
  // first and sets finished; the release happens only if the main thread itself is stuck.
  auto rescue = std::async(std::launch::async, [&dead, done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) dead.release();
  });
  const bool arrived = test::spinUntil([&] { return mine.size() >= 2; }, std::chrono::seconds(15));
  // Must come before rescue.get(), which would otherwise wait out the full 20 seconds.
  finished.set_value();
  rescue.get();
  ASSERT_TRUE(arrived);
  EXPECT_GE(ticksBeforeFirst, 10) << "the loop stood still while the dead mount was asked";
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].kind, fs::MountEvent::Kind::Mounted);
  EXPECT_EQ(mine[0].volume.mountPoint, temp / "net");
  EXPECT_TRUE(mine[0].volume.unanswered);
  EXPECT_EQ(mine[0].volume.totalBytes, 0u);
  // Without an answer from the mount, the name is still the last part of its path.
  EXPECT_EQ(mine[0].volume.name, "net");
  EXPECT_EQ(mine[1].volume.mountPoint, temp / "Stick");
  EXPECT_FALSE(mine[1].volume.unanswered);
  EXPECT_EQ(mine[1].volume.totalBytes, 4u << 20);
}
