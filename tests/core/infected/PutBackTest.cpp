// Put back: a moved file returns to where it was, or stays and says why.
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/InfectedFileActions.h"
#include "tests/core/infected/InfectedActionsFixture.h"

using namespace korvane;
using core::InfectedFileActions;
using test::exists;
using test::readFile;

namespace {

// The fixture supplies the temp folder, the quarantine folder, the action object and the recorded
// feedback these tests share.
class PutBackTest : public test::InfectedActionsFixture {};

}  // namespace

TEST_F(PutBackTest, AnOccupiedPlaceKeepsTheFileInQuarantineAndSaysSo) {
  const auto row = detect(temp / "a.txt", "infected");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  test::writeFile(temp / "a.txt", "new file in its place");
  // Taken after the quarantine and before the put back, so the later comparison shows that a
  // refused put back changes no part of the record.
  const auto moved = record(row);

  actions->putBack({row});

  EXPECT_EQ(record(row), moved);
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "infected");
  EXPECT_EQ(readFile(temp / "a.txt"), "new file in its place");
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_EQ(feedback.lines,
            std::vector<std::string>{InfectedFileActions::occupiedMessage(quarantine + "/a.txt", temp / "a.txt")});
  // Spelled out in full, because comparing with occupiedMessage alone would pass whatever wording
  // that function returned.
  EXPECT_EQ(feedback.lines[0], "File " + quarantine + "/a.txt cannot be put back to " + temp.path() +
                                   "/a.txt as something already exists in that location.");
}

TEST_F(PutBackTest, ALinkInThePlaceCountsAsOccupied) {
  const auto row = detect(temp / "a.txt", "infected");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  // The link dangles: its target does not exist. A check that follows links would take the place
  // for free, so this needs one that looks at the link itself.
  ASSERT_EQ(symlink((temp / "nowhere").c_str(), (temp / "a.txt").c_str()), 0);

  actions->putBack({row});

  EXPECT_EQ(record(row).filePath, quarantine + "/a.txt");
  // Nothing was written through the link to the place it points at.
  EXPECT_FALSE(exists(temp / "nowhere"));
  EXPECT_EQ(feedback.beeps, 1);
}

TEST_F(PutBackTest, AGoneFolderOrAGoneFileIsPreventedAndSaid) {
  test::makeFolder(temp / "sub");
  const auto folderGone = detect(temp / "sub/a.txt");
  const auto fileGone = detect(temp / "b.txt");
  actions->quarantineFile({folderGone, fileGone});
  // rmdir takes only an empty folder, so this works because the quarantine has already moved a.txt
  // out of it.
  ASSERT_EQ(rmdir((temp / "sub").c_str()), 0);
  ASSERT_EQ(unlink((quarantine + "/b.txt").c_str()), 0);

  // The two rows fail for different reasons, one lacking its destination folder and the other its
  // source file. Each gives one beep and one line, in row order, so the first failure does not end
  // the loop.
  actions->putBack({folderGone, fileGone});

  EXPECT_EQ(feedback.beeps, 2);
  EXPECT_EQ(feedback.lines,
            (std::vector<std::string>{InfectedFileActions::preventedMessage(quarantine + "/a.txt", temp / "sub/a.txt"),
                                      InfectedFileActions::preventedMessage(quarantine + "/b.txt", temp / "b.txt")}));
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "infected contents");
  EXPECT_FALSE(record(folderGone).status.empty());
}

TEST_F(PutBackTest, ARecordNeverMovedOrAlreadyBackIsPassedOver) {
  const auto row = detect(temp / "a.txt");
  actions->putBack({row});
  // A record that was never moved has no original path at all, while one that came back holds an
  // empty string. Both are passed over without a beep, which is why the second put back below is
  // silent.
  EXPECT_EQ(record(row).originalFilePath, std::nullopt);

  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  actions->putBack({row});
  actions->putBack({row});
  EXPECT_EQ(record(row).originalFilePath, std::string());
  EXPECT_EQ(record(row).filePath, temp / "a.txt");
  EXPECT_EQ(feedback.beeps, 0);
  // Put back the once-quarantined file, and it can be quarantined again.
  EXPECT_TRUE(actions->quarantineFileAtIndex(row));
}

TEST_F(PutBackTest, TheMonitorBeepsWithoutConsoleLines) {
  usePolicy(core::InfectedListPolicy::monitor());
  const auto row = detect(temp / "a.txt");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  test::writeFile(temp / "a.txt", "occupied");
  actions->putBack({row});
  // The second failure comes from the quarantine side: the folder does not exist. With the
  // occupied place above, that makes the two beeps.
  quarantineLocation = temp / "missing";
  const auto other = detect(temp / "b.txt");
  EXPECT_FALSE(actions->quarantineFileAtIndex(other));
  EXPECT_EQ(feedback.beeps, 2);
  EXPECT_TRUE(feedback.lines.empty());
}
