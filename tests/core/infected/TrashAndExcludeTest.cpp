// Move to the Trash, exclusion entries and the infection tag on real files.
#include <sys/xattr.h>
#include "platform/base/ExclusionPattern.h"
#include <unistd.h>

#include "core/exclusions/ExclusionRecord.h"
#include "core/infected/InfectionTag.h"
#include "core/prefs/KVPathRecords.h"
#include "platform/base/SystemLog.h"
#include "tests/core/infected/InfectedActionsFixture.h"

using namespace korvane;
using test::exists;
using test::readFile;

namespace {

class InfectedTrashTest : public test::InfectedActionsFixture {
 protected:
  // The Trash lies under data/Trash of the temporary folder, with the trashed items in files and
  // one .trashinfo description per item in info. The tests below build and check both halves by
  // hand.
  std::string trash() const { return temp / "data/Trash"; }
};

// Reads the tag of the path itself: lgetxattr does not follow a symbolic link. Any failure gives
// an empty string, so a missing file, a missing tag and a value longer than 32 bytes all look the
// same to the caller.
std::string tagOf(const std::string& path) {
  char value[32] = {};
  const ssize_t length = lgetxattr(path.c_str(), core::InfectionTag::kAttributeName, value, sizeof value);
  // The attribute comes back without a terminating zero, so the string is built from the returned
  // length.
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

// Builds the record the actions are expected to store for a path. Tests compare it as a whole, so
// a changed flag or an extra key fails them too.
plist::Value entry(const std::string& path) {
  return plist::Dictionary{{"excludePattern", exclusion::pathPattern(path)},
                           {"excludeEnabled", true},
                           {"excludeRegEx", true},
                           {"excludeComments", ""}};
}

}  // namespace

TEST_F(InfectedTrashTest, ATrashedRecordKnowsWhereItWentAndComesBack) {
  const auto row = detect(temp / "a\nb.txt", "infected");
  test::makeFolder(trash() + "/files");
  // Occupies the name in the Trash beforehand, so the move has to pick another one and must leave
  // this file alone.
  test::writeFile(trash() + "/files/a\nb.txt", "already trashed earlier");

  actions->deleteFile({row});

  EXPECT_FALSE(record(row).status.empty());
  EXPECT_EQ(record(row).originalFilePath, temp / "a\nb.txt");
  EXPECT_NE(record(row).filePath, trash() + "/files/a\nb.txt");  // the Trash chose a free name
  EXPECT_EQ(readFile(record(row).filePath), "infected");
  // Worked out before putBack, because that call sets filePath back to the found path and the name
  // chosen in the Trash could no longer be derived from it.
  const std::string infoName = core::lastPathComponent(record(row).filePath) + ".trashinfo";
  EXPECT_TRUE(exists(trash() + "/info/" + infoName));

  actions->putBack({row});

  EXPECT_EQ(readFile(temp / "a\nb.txt"), "infected");
  EXPECT_EQ(record(row).status, "");
  EXPECT_FALSE(exists(trash() + "/info/" + infoName));  // the Trash no longer lists it
  EXPECT_EQ(feedback.beeps, 0);
}

// Quarantine, then Trash, then Put Back: the item goes home to where it was
// found, not to its stop in between, and the Trash keeps no description of it.
TEST_F(InfectedTrashTest, AChainedMoveKeepsTheFoundPathAndPutBackGoesThere) {
  const auto row = detect(temp / "a.txt");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  actions->deleteFile({row});
  // The quarantine was the last stop before this move, yet the original path must still be the one
  // from the detection, since putBack goes by it.
  EXPECT_EQ(record(row).originalFilePath, temp / "a.txt");
  EXPECT_EQ(record(row).filePath, trash() + "/files/a.txt");
  // Trashed, it is never quarantined, nor trashed again.
  EXPECT_FALSE(actions->quarantineFileAtIndex(row));
  actions->deleteFile({row});
  // Complete listings are compared, so a second copy or description under another free name would
  // show up as well.
  EXPECT_EQ(test::namesIn(trash() + "/info"), std::vector<std::string>{"a.txt.trashinfo"});
  EXPECT_EQ(test::namesIn(trash() + "/files"), std::vector<std::string>{"a.txt"});

  actions->putBack({row});
  EXPECT_EQ(readFile(temp / "a.txt"), "infected contents");
  EXPECT_EQ(record(row).filePath, temp / "a.txt");
  EXPECT_EQ(record(row).status, "");
  EXPECT_TRUE(test::namesIn(trash() + "/files").empty());
  EXPECT_TRUE(test::namesIn(trash() + "/info").empty());
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(InfectedTrashTest, NoToTheMailQuestionOrAFailedMoveLeavesTheRecord) {
  const auto mail = detect(temp / "mbox");
  mailPaths.insert(temp / "mbox");
  const auto gone = detect(temp / "gone.txt");
  // Removed after detection, so that the record exists but the move has nothing to move.
  unlink((temp / "gone.txt").c_str());
  // Queued ahead of the call, because deleteFile asks its question while it runs.
  alerts.answerNext(1);

  actions->deleteFile({mail, gone});

  EXPECT_EQ(readFile(temp / "mbox"), "infected contents");
  EXPECT_EQ(record(mail).status, "");
  EXPECT_EQ(record(gone).status, "");
  // One beep and one line for two rows: the failed move is reported, whereas the declined mail
  // file is the user's own choice and stays silent.
  EXPECT_EQ(feedback.beeps, 1);
  ASSERT_EQ(feedback.lines.size(), 1u);
  EXPECT_NE(feedback.lines[0].find(temp / "gone.txt"), std::string::npos);
}

TEST_F(InfectedTrashTest, TheMonitorPassesOverRowsAlreadyInTheTrash) {
  usePolicy(core::InfectedListPolicy::monitor());
  test::makeFolder(trash() + "/files");
  const auto inTrash = detect(trash() + "/files/old.txt", "in the trash");
  mailPaths.insert(trash() + "/files/old.txt");  // would ask, if it were not passed over

  actions->deleteFile({inTrash});

  EXPECT_EQ(record(inTrash).status, "");
  EXPECT_EQ(readFile(trash() + "/files/old.txt"), "in the trash");
  // No question was shown although the path counts as mail, so the Trash check has to come before
  // the mail check.
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(InfectedTrashTest, ExclusionsAreAppendedWithTheCurrentPathAndSaved) {
  preferences["ExcludePatterns"] = plist::Array{entry("/kept/already")};
  const auto quarantined = detect(temp / "q.txt");
  ASSERT_TRUE(actions->quarantineFileAtIndex(quarantined));
  const auto plain = detect(temp / "plain: x.txt");
  // The byte FF cannot occur in UTF-8, so this path cannot be stored as ordinary text.
  const auto notText = detect(temp / "bad\xFF.txt");

  // The rows are given in another order than they were detected in. The new entries must follow
  // the order of this call, after the entry that was already there, and the quarantined row goes
  // in under its place in the quarantine.
  actions->excludeFilesFromFutureScans({plain, notText, quarantined});

  // A name that is not UTF-8 is kept as its bytes, as the preferences window keeps it.
  EXPECT_EQ(preferences["ExcludePatterns"],
            plist::Value(plist::Array{entry("/kept/already"), entry(temp / "plain: x.txt"),
                                      core::exclusionRecordForExactPath(temp / "bad\xFF.txt"),
                                      entry(quarantine + "/q.txt")}));
  // Index 2 is the non-UTF-8 path, after the kept entry and the plain one. The pattern is anchored
  // and its dot escaped: it matches bad\xFF.txt and whatever lies below it, but not bad\xFF.txt2.
  EXPECT_EQ(core::exclusionRecordsFromPreference(&preferences["ExcludePatterns"])[2].pattern,
            "^" + temp / "bad\xFF\\.txt(/|$)");
  // Three rows, one save: the list is written once per call, not once per row.
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(feedback.beeps, 0);
}

// The configuration folder cannot be written: the user is told, and the list
// stays as it was so that no later save writes what was said to have failed.
TEST_F(InfectedTrashTest, AnExclusionThatCannotBeSavedIsSaidAndTheListStaysAsItWas) {
  const plist::Value before(plist::Array{entry("/kept/already")});
  preferences["ExcludePatterns"] = before;
  saveError = "cannot create the preferences folder /config/korvane: Permission denied";
  const auto row = detect(temp / "a.txt");

  actions->excludeFilesFromFutureScans({row});

  EXPECT_EQ(preferences["ExcludePatterns"], before);
  EXPECT_EQ(feedback.beeps, 1);
  ASSERT_EQ(feedback.lines.size(), 1u);
  EXPECT_NE(feedback.lines[0].find(temp / "a.txt"), std::string::npos);
  EXPECT_NE(feedback.lines[0].find("was not excluded from future scans: the preferences could not be saved "
                                   "(cannot create the preferences folder /config/korvane: Permission denied)"),
            std::string::npos)
      << feedback.lines[0];

  // The second call fails in the same way, but here the key itself must be absent again; an empty
  // list left behind would be a change too.
  preferences.erase("ExcludePatterns");  // none stored before: none after
  actions->excludeFilesFromFutureScans({row});
  EXPECT_EQ(preferences.count("ExcludePatterns"), 0u);
}

TEST_F(InfectedTrashTest, ExclusionsStartAListWhereNoneIsStored) {
  // A stored value of the wrong kind counts as no list: it is replaced by a new list, not appended
  // to.
  preferences["ExcludePatterns"] = plist::Value("not a list");
  const auto row = detect(temp / "a.txt");
  actions->excludeFilesFromFutureScans({row});
  EXPECT_EQ(preferences["ExcludePatterns"], plist::Value(plist::Array{entry(temp / "a.txt")}));
}

TEST_F(InfectedTrashTest, DetectionsAreTaggedInTheMainApplicationOnly) {
  const auto row = detect(temp / "a.txt");
  EXPECT_EQ(tagOf(temp / "a.txt"), "infected");
  EXPECT_EQ(std::string(core::InfectionTag::kValue).size(), 8u);
  // A path that is already recorded is refused with false, so a repeated detection adds no second
  // row.
  EXPECT_FALSE(actions->recordDetection(temp / "a.txt", "again"));  // one record, still tagged
  (void)row;

  usePolicy(core::InfectedListPolicy::monitor());
  detect(temp / "b.txt");
  EXPECT_EQ(tagOf(temp / "b.txt"), "");
}

TEST_F(InfectedTrashTest, ATagIsNeverSetThroughALink) {
  test::writeFile(temp / "target.txt", "target");
  ASSERT_EQ(symlink((temp / "target.txt").c_str(), (temp / "link.txt").c_str()), 0);
  std::vector<std::string> logged;
  // The sink refers to the local vector, so the old sink has to be back before the test ends;
  // otherwise later log lines would go to a destroyed object.
  auto old = systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });

  actions->recordDetection(temp / "link.txt", "X");
  actions->recordDetection(temp / "missing.txt", "X");

  systemlog::setSink(old);
  // Had the link been followed, the tag would be here, on its target. The link and the missing
  // file each log the same line, which makes two.
  EXPECT_EQ(tagOf(temp / "target.txt"), "");
  EXPECT_EQ(logged, (std::vector<std::string>(2, "something went wrong setting the extended attribute")));
}
