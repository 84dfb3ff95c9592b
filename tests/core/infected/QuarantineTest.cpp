// Quarantine and put back on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/infected/ItemLocation.h"
#include "platform/base/StringTable.h"
#include "tests/core/infected/InfectedActionsFixture.h"

using namespace korvane;
using test::exists;
using test::makeFolder;
using test::readFile;

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class QuarantineTest : public test::InfectedActionsFixture {};

}  // namespace

TEST_F(QuarantineTest, ThreeFilesOfOneNameInOneSecondGetTheStampOnceAndTwice) {
  std::vector<std::size_t> rows;
  for (const char* folder : {"one", "two", "three"}) {
    makeFolder(temp / folder);
    // Each file contains the name of its folder, so the contents tell later which file ended up
    // under which name.
    rows.push_back(detect(temp / folder + "/a.txt", folder));
  }

  actions->quarantineFile(rows);

  EXPECT_EQ(test::namesIn(quarantine),
            (std::vector<std::string>{"a 14.05.09 14.05.09.txt", "a 14.05.09.txt", "a.txt"}));
  EXPECT_EQ(readFile(quarantine + "/a.txt"), "one");
  EXPECT_EQ(readFile(quarantine + "/a 14.05.09.txt"), "two");
  EXPECT_EQ(readFile(quarantine + "/a 14.05.09 14.05.09.txt"), "three");
  EXPECT_EQ(record(2).filePath, quarantine + "/a 14.05.09 14.05.09.txt");
  EXPECT_EQ(record(2).originalFilePath, temp / "three/a.txt");
  // The record keeps the name the file was found under, even though the held file now carries two
  // stamps.
  EXPECT_EQ(record(2).fileName, "a.txt");
  EXPECT_FALSE(record(2).status.empty());
  // The expected status falls back to plain English when the string table has no text for the key,
  // so the test holds with or without a loaded table.
  EXPECT_EQ(record(2).status, strings::text("QUARANTINED").empty() ? "Quarantined" : strings::text("QUARANTINED"));
  EXPECT_FALSE(exists(temp / "one/a.txt"));
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(QuarantineTest, OddNamesGoAndComeBackWithTheirExactBytes) {
  // The folder is odd as well, because put back has to rebuild the whole original path and not
  // just the file name.
  const std::string folder = temp / "odd\nfolder: x FOUND";
  makeFolder(folder);
  // These names would trip code that treats a path as one line, splits it at a colon, expects
  // valid UTF-8, reads a leading dash as an option, interprets markup or trims spaces.
  const std::vector<std::string> names = {"line\nbreak.txt", "colon: Eicar FOUND",  "bad\xFF\xFE.bin", "-rf",
                                          "--help",          "<b>markup&amp;.html", " spaced "};
  std::vector<std::size_t> rows;
  for (const auto& name : names) rows.push_back(detect(folder + "/" + name, "data of " + name));

  actions->quarantineFile(rows);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(record(rows[i]).filePath, quarantine + "/" + names[i]);
    EXPECT_EQ(readFile(quarantine + "/" + names[i]), "data of " + names[i]);
  }
  actions->putBack(rows);

  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(record(rows[i]).filePath, folder + "/" + names[i]);
    // After put back the original path is an empty string, not the missing value that a newly
    // added record has.
    EXPECT_EQ(record(rows[i]).originalFilePath, std::string());
    EXPECT_EQ(record(rows[i]).status, "");
    EXPECT_EQ(readFile(folder + "/" + names[i]), "data of " + names[i]);
  }
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_EQ(feedback.beeps, 0);
}

TEST_F(QuarantineTest, FourThousandBytePathsMoveAndComeBack) {
  std::string folder = temp.path();
  // Each pass adds 201 bytes, a slash and 200 letters, so the folder path ends between 3800 and
  // 4000 bytes long.
  while (folder.size() < 3800) {
    folder += "/" + std::string(200, 'd');
    makeFolder(folder);
  }
  // With the slash the path is always 4041 bytes, under the Linux limit of 4096. The file name
  // takes up the slack: 240 bytes for a folder path of 3800, 40 for one of 4000, both within the
  // 255 a name may have.
  const std::string path = folder + "/" + std::string(4040 - folder.size(), 'f');
  ASSERT_GE(path.size(), 4000u);
  const auto row = detect(path, "deep");

  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  EXPECT_EQ(readFile(record(row).filePath), "deep");
  actions->putBack({row});

  EXPECT_EQ(record(row).filePath, path);
  EXPECT_EQ(readFile(path), "deep");
  EXPECT_EQ(feedback.beeps, 0);
  EXPECT_TRUE(test::namesIn(quarantine).empty());
}

TEST_F(QuarantineTest, AMissingOrUnsetQuarantineFolderBeepsAndExplains) {
  const auto row = detect(temp / "a.txt");
  // Three ways of having no folder: a path that does not exist, no setting at all, and an empty
  // setting. A refusal leaves the row untouched, which is why the same row can be tried again on
  // each pass.
  for (const std::optional<std::string>& location :
       {std::optional<std::string>(temp / "gone"), std::optional<std::string>(), std::optional<std::string>("")}) {
    quarantineLocation = location;
    // Reset on each pass, so that the counts below belong to one location only.
    feedback = {};
    EXPECT_FALSE(actions->quarantineFileAtIndex(row));
    EXPECT_EQ(feedback.beeps, 1);
    ASSERT_EQ(feedback.lines.size(), 1u);
    EXPECT_NE(feedback.lines[0].find(temp / "a.txt"), std::string::npos) << feedback.lines[0];
    EXPECT_EQ(record(row).filePath, temp / "a.txt");
    EXPECT_EQ(record(row).status, "");
    EXPECT_EQ(readFile(temp / "a.txt"), "infected contents");
  }
}

TEST_F(QuarantineTest, AFileThatVanishedOrBecameALinkIsNotMoved) {
  const auto vanished = detect(temp / "vanished.txt");
  unlink((temp / "vanished.txt").c_str());
  // The file must be real when it is detected and become a link only afterwards: the list still
  // holds the path, but what stands there has changed by the time of the move.
  const auto replaced = detect(temp / "replaced.txt");
  test::writeFile(temp / "precious.txt", "precious");
  unlink((temp / "replaced.txt").c_str());
  ASSERT_EQ(symlink((temp / "precious.txt").c_str(), (temp / "replaced.txt").c_str()), 0);

  EXPECT_FALSE(actions->quarantineFileAtIndex(vanished));
  EXPECT_FALSE(actions->quarantineFileAtIndex(replaced));

  EXPECT_EQ(feedback.beeps, 2);
  ASSERT_EQ(feedback.lines.size(), 2u);
  EXPECT_NE(feedback.lines[0].find("no longer there"), std::string::npos) << feedback.lines[0];
  EXPECT_NE(feedback.lines[1].find("symbolic link"), std::string::npos) << feedback.lines[1];
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_EQ(readFile(temp / "precious.txt"), "precious");
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  struct stat facts {};
  EXPECT_EQ(lstat((temp / "replaced.txt").c_str(), &facts), 0);
  EXPECT_TRUE(S_ISLNK(facts.st_mode));
  EXPECT_EQ(record(replaced).status, "");
}

TEST_F(QuarantineTest, ARecordIsQuarantinedAtMostOnce) {
  const auto row = detect(temp / "a.txt");
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  const auto first = record(row);
  // The second try must change nothing in the record. Were it to go ahead, the original path could
  // be replaced by the one in quarantine, and put back would have nowhere to return to.
  EXPECT_FALSE(actions->quarantineFileAtIndex(row));
  EXPECT_EQ(record(row), first);
  EXPECT_EQ(test::namesIn(quarantine), std::vector<std::string>{"a.txt"});
  // A row past the end is answered with false, as any other refusal.
  EXPECT_FALSE(actions->quarantineFileAtIndex(99));
}

TEST_F(QuarantineTest, APackageFolderMovesAsOneItem) {
  const std::string package = temp / "Tool.app";
  makeFolder(package + "/Contents/MacOS");
  test::writeFile(package + "/Contents/MacOS/tool", "binary", 0755);
  // The link is relative, so it resolves only while the tree around it stays together.
  ASSERT_EQ(symlink("MacOS/tool", (package + "/Contents/link").c_str()), 0);
  // A plain file already has the package's name, so the folder must take a stamped name, with the
  // stamp ahead of ".app" as for a file.
  test::writeFile(quarantine + "/Tool.app", "a file of that name");
  const auto row = actions->recordDetection(package, "X");
  ASSERT_TRUE(row);

  ASSERT_TRUE(actions->quarantineFileAtIndex(*row));

  EXPECT_EQ(record(*row).filePath, quarantine + "/Tool 14.05.09.app");
  EXPECT_EQ(readFile(quarantine + "/Tool 14.05.09.app/Contents/MacOS/tool"), "binary");
  EXPECT_FALSE(exists(package));
  actions->putBack({*row});
  // Reading through the link shows that both the link and its target came back to their places.
  EXPECT_EQ(readFile(package + "/Contents/link"), "binary");
}

TEST_F(QuarantineTest, MailPathsAskFirstAndNoKeepsTheFile) {
  const auto mail = detect(temp / "INBOX.mbox");
  // What counts as mail is decided by this set, so the plain file below raises no question.
  mailPaths.insert(temp / "INBOX.mbox");
  const auto plain = detect(temp / "plain.txt");

  alerts.answerNext(1);  // "NO", the default button
  EXPECT_FALSE(actions->quarantineFileAtIndex(mail));
  EXPECT_EQ(readFile(temp / "INBOX.mbox"), "infected contents");
  EXPECT_EQ(record(mail).status, "");
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_NE(alerts.shown()[0].title.find("INBOX.mbox"), std::string::npos);
  EXPECT_EQ(alerts.shown()[0].defaultButton, strings::text("NO"));
  // "YES" is not the alternate button, which Escape would choose.
  EXPECT_FALSE(alerts.shown()[0].alternateButton.has_value());
  EXPECT_EQ(alerts.shown()[0].otherButton, strings::text("YES"));

  alerts.answerNext(0);  // no such button: not a yes
  EXPECT_FALSE(actions->quarantineFileAtIndex(mail));
  EXPECT_EQ(record(mail).status, "");

  alerts.answerNext(core::InfectedFileActions::kMailQuestionYes);
  EXPECT_TRUE(actions->quarantineFileAtIndex(mail));
  EXPECT_TRUE(actions->quarantineFileAtIndex(plain));  // no question outside the mail folders
  // Three questions for the three tries on the mail file, none for the plain one.
  EXPECT_EQ(alerts.shown().size(), 3u);
  // A path outside the mail folders gives -1, meaning nothing was asked.
  EXPECT_EQ(actions->checkIfLooksLikeMailAndPromptForFile(temp / "plain.txt"), -1);
}

TEST_F(QuarantineTest, TwoMoversAtOnceNeverOverwriteEachOther) {
  // Even if one file loses to all the others, its name holds 19 stamps of nine bytes with their
  // space: 8 + 19 × 9 = 179 bytes.
  constexpr int kFiles = 10;  // 20 stamps still fit in one file name
  std::vector<std::string> contents;
  // Each mover has its own list and environment. They share only the quarantine folder and a clock
  // that stands still, so all twenty files want the same names and nothing but the file system can
  // settle who gets which.
  core::InfectedList lists[2];
  std::vector<std::unique_ptr<core::InfectedFileActions>> movers;
  for (int m = 0; m < 2; ++m) {
    core::InfectedActionsEnvironment environment;
    environment.quarantineLocation = [this] { return quarantineLocation; };
    environment.localTime = [this] { return clock; };
    movers.push_back(std::make_unique<core::InfectedFileActions>(lists[m], std::move(environment)));
    for (int i = 0; i < kFiles; ++i) {
      const std::string folder = temp / ("m" + std::to_string(m) + "-" + std::to_string(i));
      makeFolder(folder);
      // The file holds its own folder's path, so the check after the threads can tell from the
      // contents whether a move was overwritten or mixed up.
      test::writeFile(folder + "/same.txt", folder);
      movers[m]->recordDetection(folder + "/same.txt", "X");
    }
  }
  std::vector<std::thread> threads;
  for (int m = 0; m < 2; ++m) {
    // The threads only move files and assert nothing; the lists are read after both are joined,
    // when no one changes them any more. m is captured by value because the loop variable changes
    // while the threads start.
    threads.emplace_back([&, m] {
      for (int i = 0; i < kFiles; ++i) movers[m]->quarantineFileAtIndex(i);
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> seen;
  for (int m = 0; m < 2; ++m) {
    for (int i = 0; i < kFiles; ++i) {
      const auto& moved = lists[m].at(i);
      ASSERT_FALSE(moved.status.empty()) << moved.originalFilePath.value_or("?");
      EXPECT_EQ(readFile(moved.filePath), core::parentFolderOf(*moved.originalFilePath));
      seen.insert(moved.filePath);
    }
  }
  // Twenty different paths, so no two records claim the same held file.
  EXPECT_EQ(seen.size(), 2u * kFiles);
}

// A 254-byte name taken in the quarantine folder: the stamped name is made
// to fit, and the quarantine goes ahead.
TEST_F(QuarantineTest, ACollidingNameAtTheLengthLimitIsShortenedToFit) {
  const std::string name = std::string(250, 'x') + ".txt";  // 254 bytes
  test::writeFile(quarantine + "/" + name, "taken");
  // This is the name the first collision leads to: 242 + 9 + 4 = 255 bytes. With it taken as well,
  // the move needs a third name.
  test::writeFile(quarantine + "/" + std::string(242, 'x') + " 14.05.09.txt", "taken too");
  const auto row = detect(temp / name, "infected");

  ASSERT_TRUE(actions->quarantineFileAtIndex(row)) << (feedback.lines.empty() ? "" : feedback.lines[0]);

  const std::string moved = core::lastPathComponent(record(row).filePath);
  // A second stamp would be cut back to the name already taken, so a counter makes the difference:
  // 240 letters, nine bytes of stamp, two of " 2" and four of extension make 255 again.
  EXPECT_EQ(moved, std::string(240, 'x') + " 14.05.09 2.txt");
  EXPECT_EQ(readFile(record(row).filePath), "infected");
  EXPECT_EQ(test::namesIn(quarantine).size(), 3u);
  EXPECT_EQ(feedback.beeps, 0);
}
