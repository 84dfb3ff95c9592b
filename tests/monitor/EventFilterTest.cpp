/*
 * Checks two decisions from tables: actionForEvent turns the flag bits of an event into Queue,
 * Ignore or Forget, and WaitingListFilter says whether a path may join the waiting list. The rows
 * are plain flag words and made-up paths, so no watcher runs and no file is created. Each failure
 * names its row, and the remaining rows are still checked.
 */
#include "monitor/logic/watch/EventFilter.h"

#include "platform/fsevents/EventFlags.h"

#include <gtest/gtest.h>

using namespace korvane::monitor;
namespace flags = korvane::fsevents::flags;

// Removal wins over the other bits. A folder is queued only when kItemModified and
// kMustScanSubDirs come together; the rows with just one of them are ignored.
TEST(EventFilter, EachEventFlagsRowDecidesItsAction) {
  const struct {
    std::uint32_t flags;
    EventAction action;
    const char* what;
  } rows[] = {
      {flags::kItemRemoved | flags::kItemIsFile, EventAction::Forget, "removed"},
      {flags::kItemRemoved | flags::kItemCreated | flags::kItemModified, EventAction::Forget,
       "removed wins over created"},
      {flags::kItemCreated | flags::kItemIsFile, EventAction::Queue, "created file"},
      {flags::kItemCreated | flags::kItemIsDir, EventAction::Ignore, "created folder: its files come one by one"},
      {flags::kItemRenamed | flags::kItemIsDir, EventAction::Ignore, "folder moved in: its files come one by one"},
      {flags::kItemCreated | flags::kItemIsDir | flags::kMustScanSubDirs | flags::kItemModified, EventAction::Queue,
       "created folder that could not be watched"},
      {flags::kItemCreated, EventAction::Queue, "created, neither file nor folder"},
      {flags::kItemRenamed | flags::kItemIsFile, EventAction::Queue, "renamed (either path)"},
      {flags::kItemIsFile, EventAction::Ignore, "attributes alone"},
      {flags::kItemModified | flags::kItemIsFile, EventAction::Queue, "modified file"},
      {flags::kItemModified | flags::kItemIsDir, EventAction::Ignore, "modified folder"},
      {flags::kItemModified | flags::kItemIsDir | flags::kMustScanSubDirs, EventAction::Queue, "lost events below"},
      {flags::kMustScanSubDirs | flags::kItemIsDir, EventAction::Ignore, "must-scan without modified"},
      {flags::kRootChanged | flags::kItemIsDir, EventAction::Ignore, "watched folder gone"},
  };
  for (const auto& row : rows) EXPECT_EQ(actionForEvent(row.flags), row.action) << row.what;
}

TEST(EventFilter, WaitingListTurnsAwayOurOwnFilesAndDeepContentsOfFlatFolders) {
  // The arguments are the log file, the folders watched without their subfolders, and the folders
  // kept out whole. "/home/u/Doc" is there as a bare string prefix of "/home/u/Documents":
  // compared without regard to component ends, report/a.pdf would count as deep inside it and be
  // refused.
  const WaitingListFilter filter("/home/u/.local/state/korvane/KorvaneSentry-scan.log",
                                 {"/home/u/Doc", "/home/u/Downloads"},
                                 {"/home/u/Quarantine", "/run/user/1000/korvane"});
  // The log's companions are its name followed by a dot, or the same behind a leading dot, and
  // only in the log's own folder. So "logbook" and the copy under "sub" are admitted.
  const struct {
    const char* path;
    bool admitted;
  } rows[] = {
      {"/home/u/.local/state/korvane/KorvaneSentry-scan.log", false},
      {"/home/u/.local/state/korvane/korvane-scan.log", true},
      {"/home/u/.local/state/korvane/KorvaneSentry-scan.log.0.bz2", false},
      {"/home/u/.local/state/korvane/.KorvaneSentry-scan.log.lock", false},
      {"/home/u/.local/state/korvane/.KorvaneSentry-scan.log.rotation", false},
      {"/home/u/.local/state/korvane/KorvaneSentry-scan.logbook", true},
      {"/home/u/.local/state/korvane/sub/KorvaneSentry-scan.log.0.bz2", true},
      {"/home/u/Downloads/setup.exe", true},
      {"/home/u/Downloads", false},
      {"/home/u/Downloads/sub/deep.exe", false},
      {"/home/u/Downloads/sub", true},
      // A folder whose name begins like a flat folder's is a folder of its own.
      {"/home/u/Documents/report/a.pdf", true},
      {"/home/u/Documents", true},
      {"/home/u/Quarantine/x.exe", false},
      {"/home/u/Quarantine", false},
      {"/home/u/Quarantine-notes.txt", true},
      {"/run/user/1000/korvane/list-1", false},
      {"/home/u/other/file", true},
  };
  for (const auto& row : rows) EXPECT_EQ(filter.admits(row.path), row.admitted) << row.path;
}

TEST(EventFilter, FlatRootFolderAdmitsOnlyWhatLiesDirectlyInIt) {
  // The root's path already ends in a slash, so adding another before comparing would match
  // nothing. "/swapfile" has only the root above it, while "/home/u/file" lies deeper.
  const WaitingListFilter filter({}, {"/"}, {});
  EXPECT_TRUE(filter.admits("/swapfile"));
  EXPECT_FALSE(filter.admits("/home/u/file"));
  EXPECT_FALSE(filter.admits("/"));
}
