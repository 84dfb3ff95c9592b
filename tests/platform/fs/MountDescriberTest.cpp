/*
 * Checks that describing new mounts neither blocks the event loop nor lets a mount that does not
 * answer hold up the rest. A MountWatcher compares a mount table written by the test with the one
 * it saw before, and a MountDescriber fills in names, sizes and UUIDs and answers in batches on
 * the loop. The order matters: the watcher must be created before the table is rewritten, and each
 * rewrite must be taken with takeTableChanges() before the next.
 */
#include "platform/fs/MountDescriber.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <unistd.h>

using namespace korvane;
using fs::MountEvent;

namespace {

// Two mounts in the mountinfo form: the root and an old volume that the first test takes away.
const std::string kBase =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:50 / /media/old rw - vfat /dev/sdz9 rw\n";

// A mount table the test writes, with a dead mount on the temporary folder's
// "net" and a udev-like disk folder that knows /dev/null's UUID.
class MountDescriberOnADeadMount : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where no dead mount can be set up, the tests are skipped with the reason instead of failing.
    if (!dead.ready()) GTEST_SKIP() << dead.why();
    test::writeFile(table, kBase);
    test::makeFolder(temp / "disk/by-uuid");
    // As in /dev/disk/by-uuid, the link's name is the UUID and its target the device. A mount
    // whose source is /dev/null therefore gets 5E1F-0A2B.
    ASSERT_EQ(symlink("/dev/null", (temp / "disk/by-uuid/5E1F-0A2B").c_str()), 0);
    test::makeFolder(temp / "Live");
  }
  void TearDown() override { dead.release(); }

  // The id also serves as the minor device number: 41 gives "41 22 0:41 / ...", a child of the
  // root mount 22.
  std::string line(int id, const std::string& mountPoint, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 22 0:" + std::to_string(id) + " / " + mountPoint + " rw - " + type + " " + source +
           " rw\n";
  }

  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  test::TempDir temp;
  std::string table = temp / "mountinfo";
  EventLoop loop;
};

}  // namespace

TEST_F(MountDescriberOnADeadMount, TheDeadMountComesWithoutSizesAndNeitherHoldsUpTheRest) {
  fs::MountWatcher watcher(table, temp / "disk");
  ASSERT_GE(watcher.fd(), 0) << watcher.error();
  // The old volume goes; the dead mount comes before a working one.
  test::writeFile(table, "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" +
                             line(41, dead.path(), "fuse", "korvane-dead") +
                             line(42, temp / "Live", "vfat", "/dev/null"));
  // The dead mount gets 1.5 seconds to answer before it is reported without sizes.
  fs::MountDescriber describer(loop, temp / "disk", std::chrono::milliseconds(1500));
  std::vector<std::vector<MountEvent>> batches;
  int ticks = 0;
  // The timer runs on the loop that must stay free. About 75 ticks fit into the 1.5 seconds, so
  // the 20 asked for below leave room for a slow machine.
  loop.startRepeatingTimer(std::chrono::milliseconds(20), [&] { ++ticks; });
  describer.describe(watcher.takeTableChanges(), [&](std::vector<MountEvent> events) { batches.push_back(events); });
  // A later batch waits its turn, and no longer than the dead mount's bound.
  test::writeFile(table, "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" +
                             line(41, dead.path(), "fuse", "korvane-dead"));
  describer.describe(watcher.takeTableChanges(), [&](std::vector<MountEvent> events) { batches.push_back(events); });
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(loop.runUntil([&] { return batches.size() == 2; }, std::chrono::seconds(20)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_GE(ticks, 20) << "the loop stood still while the dead mount was asked";

  // The unmounted volume comes first, then the new mounts in table order, with the dead one still
  // in its place.
  ASSERT_EQ(batches[0].size(), 3u);
  EXPECT_EQ(batches[0][0].kind, MountEvent::Kind::Unmounted);
  EXPECT_EQ(batches[0][0].volume.mountPoint, "/media/old");
  EXPECT_FALSE(batches[0][0].volume.unanswered);

  const fs::Volume& gone = batches[0][1].volume;
  EXPECT_EQ(batches[0][1].kind, MountEvent::Kind::Mounted);
  EXPECT_EQ(gone.mountPoint, dead.path());
  // This flag tells zero sizes that mean no answer from those of a volume that did answer.
  EXPECT_TRUE(gone.unanswered);
  EXPECT_EQ(gone.totalBytes, 0u);
  EXPECT_EQ(gone.freeBytes, 0u);
  // The name is the last part of the mount point, so it is known without asking the mount.
  EXPECT_EQ(gone.name, "net");
  EXPECT_EQ(gone.fsType, "fuse");

  const fs::Volume& live = batches[0][2].volume;
  EXPECT_EQ(live.mountPoint, temp / "Live");
  EXPECT_FALSE(live.unanswered);
  EXPECT_EQ(live.uuid, "5E1F-0A2B");
  EXPECT_GT(live.totalBytes, 0u);

  // The dead mount was already in the table before, so the second change holds just the working
  // volume's departure.
  ASSERT_EQ(batches[1].size(), 1u);
  EXPECT_EQ(batches[1][0].kind, MountEvent::Kind::Unmounted);
  EXPECT_EQ(batches[1][0].volume.mountPoint, temp / "Live");
}

TEST_F(MountDescriberOnADeadMount, GoingAwayNeverWaitsForTheDeadMount) {
  fs::MountWatcher watcher(table, temp / "disk");
  test::writeFile(table, kBase + line(41, dead.path(), "fuse", "korvane-dead"));
  // With a bound of five minutes, a destructor that waited for the answer would far exceed the 10
  // seconds allowed below.
  auto describer = std::make_unique<fs::MountDescriber>(loop, temp / "disk", std::chrono::minutes(5));
  bool answered = false;
  describer->describe(watcher.takeTableChanges(), [&](std::vector<MountEvent>) { answered = true; });
  // Gives the request time to reach the dead mount, so that the describer is destroyed while it is
  // under way.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
  // Should the describer wait after all, the dead mount lets go in the end, so
  // the test fails instead of hanging.
  std::promise<void> finished;
  // Waits on a second thread, because this one would be stuck inside reset(). Once the promise is
  // set it ends without touching the mount.
  auto rescue = std::async(std::launch::async, [this, done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) dead.release();
  });
  const auto started = std::chrono::steady_clock::now();
  describer.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  finished.set_value();
  rescue.get();
  EXPECT_LT(took, std::chrono::seconds(10)) << "going away waited for the dead mount";
  // Runs the loop once more, so that an answer posted late would be delivered and noticed.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(answered) << "an answer after the describer went reached nobody";
}
