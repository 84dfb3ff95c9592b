// File actions act on the very item that was found: a folder on its path
// swapped for a link, another item under its name, or another folder to put
// it back into are refused with a line, and nothing is moved.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/core/infected/InfectedActionsFixture.h"

using namespace korvane;
using test::exists;
using test::readFile;

namespace {

class FoundItemTest : public test::InfectedActionsFixture {
 protected:
  // A folder anyone may write in, such as a shared drop folder.
  std::string sharedFolder(const std::string& name) {
    const std::string folder = temp / name;
    test::makeFolder(folder);
    // Sets the mode exactly, as chmod, unlike mkdir, is not narrowed by the umask.
    chmod(folder.c_str(), 0777);
    return folder;
  }
  // Someone else replaces folder by a link to target.
  static void swapForLink(const std::string& folder, const std::string& target) {
    // The old folder lives on under ".old" with the found item in it, so the item still exists and
    // just the path leads elsewhere.
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".old").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
  }
  bool saidOnce(const std::string& words) const {
    // Exactly one beep and one line, counted since feedback was last reset; an action repeated in
    // a test needs a reset first.
    return feedback.beeps == 1 && feedback.lines.size() == 1 && feedback.lines[0].find(words) != std::string::npos;
  }
  std::string home = temp / "home";
};

}  // namespace

TEST_F(FoundItemTest, AFolderOnThePathSwappedForALinkIsNotFollowed) {
  test::makeFolder(home);
  // Has the same name as the item detected below, so an action that followed the link would take
  // this file instead.
  test::writeFile(home + "/.ssh", "the user's own keys");
  const std::string drop = sharedFolder("shared") + "/drop";
  test::makeFolder(drop);
  const auto row = detect(drop + "/.ssh");
  swapForLink(drop, home);

  // Quarantine and Trash must refuse alike. The first refusal leaves the row as it was, so the
  // same row serves for both.
  for (const bool trash : {false, true}) {
    // Clears the line and beep of the previous round, which saidOnce() would otherwise count.
    feedback = {};
    if (trash)
      actions->deleteFile({row});
    else
      EXPECT_FALSE(actions->quarantineFileAtIndex(row));
    EXPECT_TRUE(saidOnce("a folder on its path has been replaced by a link")) << feedback.lines.size();
    EXPECT_EQ(readFile(home + "/.ssh"), "the user's own keys");
    EXPECT_EQ(record(row).status, "");
    EXPECT_TRUE(test::namesIn(quarantine).empty());
    // The fixture points XDG_DATA_HOME at temp/data, so this is where the Trash would have put it.
    EXPECT_FALSE(exists(temp / "data/Trash/files/.ssh"));
  }
}

TEST_F(FoundItemTest, AnotherItemUnderTheFoundNameIsNotMoved) {
  const std::string drop = sharedFolder("drop");
  const auto row = detect(drop + "/invoice.pdf");
  // Renamed rather than deleted: while the found file exists its inode number can't be reused, so
  // the new file is certain to differ from it.
  ASSERT_EQ(std::rename((drop + "/invoice.pdf").c_str(), (drop + "/kept.pdf").c_str()), 0);
  test::writeFile(drop + "/invoice.pdf", "someone else's file");

  for (const bool trash : {false, true}) {
    feedback = {};
    if (trash)
      actions->deleteFile({row});
    else
      EXPECT_FALSE(actions->quarantineFileAtIndex(row));
    EXPECT_TRUE(saidOnce("it is no longer the item that was found"));
    EXPECT_EQ(readFile(drop + "/invoice.pdf"), "someone else's file");
    EXPECT_EQ(record(row).filePath, drop + "/invoice.pdf");
    EXPECT_TRUE(test::namesIn(quarantine).empty());
  }
}

TEST_F(FoundItemTest, ALinkedFolderOnlyTheUserCanChangeIsFollowed) {
  // A home folder reached through a link is common.
  test::makeFolder(temp / "disks/real");
  // Unlike the shared folders in the other tests, the folder holding this link isn't opened to
  // everyone with mode 0777, and that is what lets it be followed.
  ASSERT_EQ(symlink((temp / "disks/real").c_str(), (temp / "linked").c_str()), 0);
  const auto row = detect(temp / "linked/a.txt", "infected");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "infected");
  actions->putBack({row});
  // Read through the real folder, which shows that both moves went through the link to the same
  // place.
  EXPECT_EQ(readFile(temp / "disks/real/a.txt"), "infected");
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(FoundItemTest, PutBackIntoAFolderSwappedForALinkIsRefused) {
  const std::string victim = temp / "victim/.ssh";
  test::makeFolder(victim);
  const std::string drop = sharedFolder("shared") + "/att/drop";
  test::makeFolder(drop);
  // The swap happens in this folder, the direct parent of drop, so this is the one others must be
  // able to write in.
  chmod((temp / "shared/att").c_str(), 0777);
  const auto row = detect(drop + "/authorized_keys", "attacker's key");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  // Done while the file is in quarantine, so the path recorded for it now leads into victim.
  swapForLink(drop, victim);

  actions->putBack({row});

  EXPECT_TRUE(saidOnce("was not put back")) << (feedback.lines.empty() ? "" : feedback.lines[0]);
  EXPECT_TRUE(test::namesIn(victim).empty());
  // A refused item stays in quarantine and its row still says so, which leaves it under the user's
  // control.
  EXPECT_EQ(readFile(quarantine + "/authorized_keys"), "attacker's key");
  EXPECT_EQ(record(row).status, "Quarantined");
}

TEST_F(FoundItemTest, PutBackIntoAnotherFolderOfTheSameNameIsRefused) {
  test::makeFolder(temp / "drop");
  const auto row = detect(temp / "drop/a.txt", "infected");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  // The path will look the same, but the first folder still exists as "gone", so the new one can't
  // share its inode number.
  ASSERT_EQ(std::rename((temp / "drop").c_str(), (temp / "gone").c_str()), 0);
  test::makeFolder(temp / "drop");

  actions->putBack({row});

  EXPECT_TRUE(saidOnce("is no longer the one it was found in"));
  EXPECT_FALSE(exists(temp / "drop/a.txt"));
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "infected");
}

TEST_F(FoundItemTest, AQuarantinedItemReplacedInTheQuarantineFolderIsNotPutBack) {
  const auto row = detect(temp / "a.txt", "infected");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  test::writeFile(quarantine + "/planted", "planted");
  // The rename replaces the quarantined file in one step, leaving the right name on a different
  // file.
  ASSERT_EQ(std::rename((quarantine + "/planted").c_str(), (quarantine + "/a.txt").c_str()), 0);

  actions->putBack({row});

  EXPECT_TRUE(saidOnce("it is no longer the item that was found"));
  EXPECT_FALSE(exists(temp / "a.txt"));
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "planted");
}

TEST_F(FoundItemTest, TheQuarantineFolderIsAskedForAtEachQuarantine) {
  const auto first = detect(temp / "a.txt");
  const auto second = detect(temp / "b.txt");
  // The environment reads this member at each call, so the change reaches the existing actions
  // without a new usePolicy().
  quarantineLocation.reset();
  EXPECT_FALSE(actions->quarantineFileAtIndex(first));
  EXPECT_TRUE(saidOnce("no quarantine folder is set"));

  // Set after the scan began: the next action moves into it.
  test::makeFolder(temp / "Later");
  quarantineLocation = temp / "Later";
  ASSERT_TRUE(actions->quarantineFileAtIndex(first));
  EXPECT_EQ(record(first).filePath, temp / "Later/a.txt");
  // Changing the folder again affects the second file alone; the first stays in Later.
  quarantineLocation = quarantine;
  ASSERT_TRUE(actions->quarantineFileAtIndex(second));
  EXPECT_EQ(record(second).filePath, quarantine + "/b.txt");
}
