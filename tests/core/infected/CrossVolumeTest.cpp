// Quarantine into a folder on another file system (a tmpfs mounted by the
// test; CI runs as root), including one that is full.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <thread>

#include "core/infected/InfectionTag.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/platform/fs/ScopedTmpfs.h"

using namespace korvane;
using test::exists;
using test::readFile;

namespace {

// Adds a separate file system at the quarantine path, so that a move there can't be a plain rename
// and has to copy and then remove.
class CrossVolumeTest : public test::InfectedActionsFixture {
 protected:
  void mountQuarantine(unsigned long size) {
    // Mounted over the folder the fixture's constructor has made, so files must be put there after
    // this call or the mount would hide them.
    tmpfs = std::make_unique<test::ScopedTmpfs>(quarantine, size);
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->reason();
  }
  std::string tagOf(const std::string& path) {
    char value[32] = {};
    // lgetxattr reads the attribute of a link itself, not of its target. The value has no
    // terminating zero, hence the explicit length; a missing attribute or one over 32 bytes gives
    // an empty string.
    const ssize_t length = lgetxattr(path.c_str(), core::InfectionTag::kAttributeName, value, sizeof value);
    return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
  }
  // As a member of the derived class it is destroyed before the fixture's temp, the folder that
  // holds the mount point.
  std::unique_ptr<test::ScopedTmpfs> tmpfs;
};

}  // namespace

TEST_F(CrossVolumeTest, AFileIsCopiedSyncedNamedAndThenRemoved) {
  mountQuarantine(4 << 20);
  // Takes the name "a.txt" beforehand, so the quarantined file has to get the fixture's clock
  // time, 14:05:09, in its name.
  test::writeFile(quarantine + "/a.txt", "taken");
  const auto row = detect(temp / "a.txt", "infected");
  // A mode unlike the 0400 used in quarantine, so that putting the file back shows whether the
  // recorded mode was restored.
  chmod((temp / "a.txt").c_str(), 0640);

  ASSERT_TRUE(actions->quarantineFileAtIndex(row));

  EXPECT_EQ(record(row).filePath, quarantine + "/a 14.05.09.txt");
  EXPECT_EQ(readFile(quarantine + "/a 14.05.09.txt"), "infected");
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "taken");
  EXPECT_FALSE(exists(temp / "a.txt"));
  // Listing the whole folder also shows that no temporary name from the copy was left behind.
  EXPECT_EQ(test::namesIn(quarantine), (std::vector<std::string>{"a 14.05.09.txt", "a.txt"}));
  struct stat facts {};
  ASSERT_EQ(stat((quarantine + "/a 14.05.09.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0400u);                       // held read-only, its own mode recorded
  EXPECT_EQ(tagOf(quarantine + "/a 14.05.09.txt"), "infected");  // the tag goes along

  // The way back crosses file systems too. It must restore the name without the time and leave the
  // other "a.txt" in quarantine alone.
  actions->putBack({row});
  EXPECT_EQ(readFile(temp / "a.txt"), "infected");
  ASSERT_EQ(stat((temp / "a.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(test::namesIn(quarantine), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(CrossVolumeTest, APackageFolderIsCopiedWhole) {
  mountQuarantine(4 << 20);
  const std::string package = temp / "Tool.app";
  test::makeFolder(package + "/Contents");
  test::writeFile(package + "/Contents/tool", "binary", 0755);
  ASSERT_EQ(symlink("/etc/passwd", (package + "/Contents/link").c_str()), 0);
  const auto row = actions->recordDetection(package, "X");

  ASSERT_TRUE(actions->quarantineFileAtIndex(*row));

  EXPECT_FALSE(exists(package));
  EXPECT_EQ(readFile(quarantine + "/Tool.app/Contents/tool"), "binary");
  // readlink writes no terminating zero; the zeroed buffer and the one byte held back supply it.
  char target[64] = {};
  ASSERT_GT(readlink((quarantine + "/Tool.app/Contents/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/etc/passwd");  // copied as a link, never followed
}

TEST_F(CrossVolumeTest, AFullFileSystemLeavesTheOriginalAndNoCopy) {
  // The file system holds 64 KiB and the file is 1 MiB, so the copy must run out of space.
  mountQuarantine(64 << 10);
  const auto row = detect(temp / "big.bin", std::string(1 << 20, 'x'));

  EXPECT_FALSE(actions->quarantineFileAtIndex(row));

  EXPECT_EQ(readFile(temp / "big.bin").size(), 1u << 20);
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_EQ(record(row).status, "");
  EXPECT_EQ(feedback.beeps, 1);
  ASSERT_EQ(feedback.lines.size(), 1u);
  EXPECT_NE(feedback.lines[0].find("No space left"), std::string::npos) << feedback.lines[0];
}

TEST_F(CrossVolumeTest, APackageThatDoesNotFitLeavesNoHalfCopy) {
  mountQuarantine(64 << 10);
  const std::string package = temp / "Big.app";
  test::makeFolder(package + "/Contents/Resources");
  // Small enough to fit, so part of the package can be copied before data.bin fails; that part has
  // to be removed again.
  test::writeFile(package + "/Contents/Info.plist", "small");
  test::writeFile(package + "/Contents/Resources/data.bin", std::string(1 << 20, 'x'));
  const auto row = actions->recordDetection(package, "X");

  EXPECT_FALSE(actions->quarantineFileAtIndex(*row));

  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_EQ(readFile(package + "/Contents/Info.plist"), "small");
  EXPECT_EQ(readFile(package + "/Contents/Resources/data.bin").size(), 1u << 20);
  EXPECT_EQ(record(*row).filePath, package);
  EXPECT_EQ(feedback.beeps, 1);
}

// A file still being written while it is copied: the copy would lack what
// came after it, so the original stays whole where it was. The writer is
// made to write exactly during the copy: the copy's first read (a fanotify
// permission event, once the copy exists in the quarantine folder) waits
// until the test has appended a line.
TEST_F(CrossVolumeTest, AFileWrittenDuringTheCopyStaysWholeWhereItWas) {
  // Large enough for the file of 1 MiB, so a refusal can't come from lack of space.
  mountQuarantine(16 << 20);
  const std::string path = temp / "growing.log";
  const std::string first(1 << 20, 'a');
  const auto row = detect(path, first);
  // Permission events need a content class group; with plain notification the reader would not
  // wait.
  const int watcher = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (watcher < 0) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
  // Set after detect(), because from here on a read of the file blocks until someone answers, and
  // the thread that answers hasn't started yet.
  ASSERT_EQ(fanotify_mark(watcher, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()), 0);
  // One byte in this pipe wakes the writer from a poll that has no timeout and tells it to end.
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  const auto copying = [&] {
    // The copy is under way once its temporary item is in the quarantine folder; the ".lock" name
    // beside it doesn't count.
    for (const std::string& name : test::namesIn(quarantine))
      if (name.rfind(".korvane-moving-", 0) == 0 && name.find(".lock") == std::string::npos) return true;
    return false;
  };
  // Needs its own thread, since the thread doing the copy is held in its read until the answer
  // comes.
  std::thread writer([&] {
    bool appended = false;
    for (;;) {
      pollfd fds[2] = {{watcher, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = read(watcher, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      // One read may return several events, and each has to be answered.
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        // Reads made before the copy exists are let through without appending. Writing here can't
        // block on the mark, which covers reads alone.
        if (!appended && copying()) {
          const int log = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          ASSERT_EQ(write(log, "appended while copying\n", 23), 23);
          close(log);
          appended = true;
        }
        // Sent after the append, so the held read resumes with the file already changed. The event
        // brought its own open descriptor, closed below.
        fanotify_response answer{event->fd, FAN_ALLOW};
        ASSERT_EQ(write(watcher, &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
        close(event->fd);
      }
    }
  });

  const bool moved = actions->quarantineFileAtIndex(row);
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  writer.join();
  // Ends the mark before readFile() opens the same path below; with the writer gone, nobody would
  // answer that read.
  close(watcher);
  close(stop[0]);
  close(stop[1]);

  EXPECT_FALSE(moved);
  // Compared inside EXPECT_TRUE, so a failure doesn't print two strings of 1 MiB.
  EXPECT_TRUE(readFile(path) == first + "appended while copying\n");
  EXPECT_EQ(record(row).filePath, path);
  EXPECT_EQ(record(row).status, "");
  EXPECT_TRUE(test::namesIn(quarantine).empty() || test::namesIn(quarantine) == std::vector<std::string>{"lost+found"});
  ASSERT_EQ(feedback.lines.size(), 1u);
  EXPECT_NE(feedback.lines[0].find("it changed while it was being copied, so the original was kept"), std::string::npos)
      << feedback.lines[0];
}
