// The infected list's commands through the controller, on real files: the
// selection they act on, what they leave selected, the badge, the path
// window, the clipboard and the enabling facts the menus read.
#include "app/logic/infected/InfectedListController.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ScanDoubles.h"
#include "tests/support/ScriptedAlerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace korvane;
namespace keys = core::keys;
using test::readFile;
using test::writeFile;

namespace {

class InfectedListControllerTest : public test::AppFixture {
 protected:
  // The services are filled in before makeController() is called. The clock is fixed at 14:05:09
  // because that time becomes part of the new name when a file name is already taken in the
  // quarantine folder.
  InfectedListControllerTest() {
    services_.icon = &icon_;
    services_.alerts = &alerts_;
    services_.localTime = [] {
      std::tm fixed{};
      fixed.tm_hour = 14, fixed.tm_min = 5, fixed.tm_sec = 9;
      return fixed;
    };
    test::makeFolder(dir_ / "Quarantine");
  }

  // Fetched from the controller on each call, so the helper also holds after a test has replaced
  // controller_.
  app::InfectedListController& list() { return controller_->infected(); }

  // Writes an infected file and lists it, as a detection during a scan would.
  std::size_t found(const std::string& path) {
    test::makeFolder(path.substr(0, path.rfind('/')));
    writeFile(path, "infected contents");
    EXPECT_TRUE(list().recordDetection(path, "Test.Pattern"));
    // The row is looked up by path, so the tests do not rely on where a new record is placed.
    return *list().list().rowOfPath(path);
  }

  void quarantineIn(const std::string& folder) {
    controller_->utils().setPreference(plist::Value(true), keys::kQuarantineInfected);
    controller_->utils().setPreference(plist::Value(folder), keys::kQuarantineFolder);
    // Has to come after both preferences are set, as it works out the settings from what is
    // stored.
    controller_->utils().determineQuarantineSettings();
  }

  // The moves run on the controller's worker; the records change once they end.
  void settle() {
    // ASSERT leaves only this helper, not the test that called it; after a timeout the test goes
    // on and its own checks fail as well.
    ASSERT_TRUE(runUntil([&] { return !list().actions().movesPending(); }));
  }

  test::RecordingIcon icon_;
  test::ScriptedAlerts alerts_;
};

// Three files of the same name show how a taken name is resolved. The first stays a.txt, the
// second gets the time and becomes "a 14.05.09.txt", and as that is also taken under the fixed
// clock, the third gets the time twice.
TEST_F(InfectedListControllerTest, QuarantineActsOnTheSelectionAndClearsIt) {
  makeController();
  quarantineIn(dir_ / "Quarantine");
  const auto first = found(dir_ / "one/a.txt");
  const auto second = found(dir_ / "two/a.txt");
  const auto third = found(dir_ / "three/a.txt");
  list().selectionChanged({first, second, third});
  EXPECT_TRUE(list().selectionQuarantinable());
  EXPECT_FALSE(list().selectionCanBePutBack());

  controller_->quarantineFile();
  settle();

  EXPECT_EQ(list().list().at(first).filePath, dir_ / "Quarantine/a.txt");
  EXPECT_EQ(list().list().at(second).filePath, dir_ / "Quarantine/a 14.05.09.txt");
  EXPECT_EQ(list().list().at(third).filePath, dir_ / "Quarantine/a 14.05.09 14.05.09.txt");
  EXPECT_EQ(readFile(dir_ / "Quarantine/a 14.05.09.txt"), "infected contents");
  // The selection is cleared in two places, the list's own rows and the view, and once only in the
  // view although three records moved.
  EXPECT_TRUE(list().selectedRows().empty());
  EXPECT_EQ(views_.infectedSelectionClears, 1);

  // The same record now answers the other way round: being in quarantine makes it unfit for
  // Quarantine and fit for Put Back.
  list().selectionChanged({second});
  EXPECT_FALSE(list().selectionQuarantinable());
  EXPECT_TRUE(list().selectionCanBePutBack());
  controller_->putBack();
  settle();
  EXPECT_EQ(readFile(dir_ / "two/a.txt"), "infected contents");
  EXPECT_EQ(list().list().at(second).status, "");
  EXPECT_EQ(list().selectedRows(), std::vector<std::size_t>{second});  // put back keeps the selection
}

TEST_F(InfectedListControllerTest, AFailedQuarantineBeepsAndSaysWhyInTheConsole) {
  makeController();
  // The folder is never created, so the move fails. The record must then keep its empty status and
  // the file must stay where it was.
  quarantineIn(dir_ / "no-such-folder");
  const auto row = found(dir_ / "x.txt");
  list().selectionChanged({row});
  controller_->quarantineFile();
  settle();
  EXPECT_EQ(desktop_.beeps, 1);
  EXPECT_NE(views_.console.find(dir_ / "x.txt"), std::string::npos);
  EXPECT_EQ(list().list().at(row).status, "");
  EXPECT_TRUE(test::exists(dir_ / "x.txt"));
}

TEST_F(InfectedListControllerTest, TrashExcludeAndPutBackFromTheTrash) {
  int saves = 0;
  makeController();
  // The hook counts the calls and still performs the real save, so the stored preferences can be
  // read back afterwards.
  controller_->setSavePrefs([&]() -> prefs::CommitError {
    ++saves;
    return controller_->prefs().savePrefsWithoutWindow();
  });
  quarantineIn(dir_ / "Quarantine");
  const auto row = found(dir_ / "docs/report.pdf");
  list().selectionChanged({row});
  controller_->quarantineFile();
  settle();
  const auto before = controller_->utils().readPreferenceForKey(keys::kExcludePatterns);
  // The preference may be missing or already hold entries. Counting first lets the test ask for
  // exactly one more, whatever was there.
  const std::size_t entries = before && before->array() ? before->array()->size() : 0;
  // Quarantine cleared the selection, so the row has to be selected again before the next command.
  // The same is done before the later commands.
  list().selectionChanged({row});
  controller_->excludeFilesFromFutureScans();
  const auto stored = controller_->utils().readPreferenceForKey(keys::kExcludePatterns);
  ASSERT_TRUE(stored && stored->array() && stored->array()->size() == entries + 1);
  // The new exclusion is appended, so it is the last entry. Its pattern escapes the dot and ends
  // in (/|$), so it fits report.pdf but neither reportXpdf nor report.pdf2.
  const plist::Dictionary& entry = *stored->array()->back().dictionary();
  // Where it is now, that file alone.
  EXPECT_EQ(*entry.at("excludePattern").string(), "^" + dir_ / "Quarantine/report\\.pdf(/|$)");
  EXPECT_EQ(entry.at("excludeRegEx").boolValue(), true);
  EXPECT_EQ(saves, 1);

  list().selectionChanged({row});
  controller_->deleteFile();
  settle();
  const core::InfectedFileRecord& trashed = list().list().at(row);
  EXPECT_EQ(trashed.status, strings::text("TRASHED"));
  // The file went from docs to Quarantine and from there to the trash, yet the original path is
  // still the one in docs. Put Back relies on this: it returns the file to docs and not to the
  // quarantine folder.
  EXPECT_EQ(trashed.originalFilePath, dir_ / "docs/report.pdf");  // where it was found
  EXPECT_EQ(trashed.filePath, dir_ / "data/Trash/files/report.pdf");
  EXPECT_TRUE(list().selectedRows().empty());

  list().selectionChanged({row});
  controller_->putBack();
  settle();
  EXPECT_EQ(readFile(dir_ / "docs/report.pdf"), "infected contents");
  // The trash keeps a .trashinfo file for each trashed file. Put Back has to remove it too, or the
  // trash would list a file that is gone.
  EXPECT_FALSE(test::exists(dir_ / "data/Trash/info/report.pdf.trashinfo"));
}

TEST_F(InfectedListControllerTest, RemovingAndClearingLeaveEveryFileAndTheBadgeGoes) {
  makeController();
  const auto a = found(dir_ / "a.bin");
  const auto b = found(dir_ / "b.bin");
  found(dir_ / "c.bin");
  list().showBadge(3);
  EXPECT_EQ(icon_.badge, 3);

  // Row b is selected before row a, so the path window shows b.bin: "first" means the order of
  // selection, not the order of the list.
  list().selectionChanged({b, a});
  controller_->showInfectedPath();
  EXPECT_EQ(views_.floatingPath, dir_ / "b.bin");  // the first selected
  controller_->removeSelectedFromInfectedList();
  EXPECT_FALSE(views_.floatingPath.has_value());  // the list changed: the path window closed
  ASSERT_EQ(list().list().size(), 1u);
  EXPECT_EQ(list().list().at(0).filePath, dir_ / "c.bin");
  EXPECT_TRUE(list().selectedRows().empty());

  controller_->clearInfectedList();
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(icon_.badge.has_value());
  // Removing and clearing drop records only. All three files must still be on disk, including the
  // two whose rows were removed one step earlier.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) EXPECT_TRUE(test::exists(dir_ / name)) << name;
}

TEST_F(InfectedListControllerTest, CopyRevealAndAStaleSelection) {
  makeController();
  const auto a = found(dir_ / "a.bin");
  const auto b = found(dir_ / "b\tb.bin");
  controller_->copy();
  EXPECT_EQ(desktop_.beeps, 1);  // nothing selected
  EXPECT_FALSE(views_.clipboard.has_value());

  // The list has two rows, so 7 is dropped, while b and a keep the order in which they were
  // selected. Copy and Reveal below follow that order.
  list().selectionChanged({b, a, 7});  // a row past the end is no selection
  EXPECT_EQ(list().selectedRows(), (std::vector<std::size_t>{b, a}));
  controller_->copy();
  // The copied text is a heading line and then one line per selected row, with tabs between the
  // columns. The status is empty here, so each row ends with a tab before its line break.
  EXPECT_EQ(*views_.clipboard, strings::text("FILE") + "\t" + strings::text("INFECTION_NAME") + "\t" +
                                   strings::text("STATUS") + "\n" + dir_ / "b\tb.bin" + "\tTest.Pattern\t\n" +
                                   dir_ / "a.bin" + "\tTest.Pattern\t\n");
  controller_->revealInFinder();
  EXPECT_EQ(desktop_.revealed, (std::vector<std::string>{dir_ / "b\tb.bin", dir_ / "a.bin"}));
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != ".quarantineinfo") names.push_back(entry.path().filename());  // the records
  // The directory iterator gives no particular order, so the names are sorted to make the
  // comparison stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(InfectedListControllerTest, ARecordWhoseMoveIsUnderWayIsBusyAndMovedOnce) {
  makeController();
  quarantineIn(dir_ / "Quarantine");
  const auto row = found(dir_ / "a.txt");
  list().selectionChanged({row});

  controller_->quarantineFile();
  // Its move runs on the worker; its answer waits for this loop.
  list().selectionChanged({row});
  // The path is marked as moving as soon as the command returns, before the record changes. That
  // mark makes the record unquarantinable and turns the two commands below into no-ops, with no
  // second move and no beep.
  EXPECT_TRUE(list().actions().isMoving(dir_ / "a.txt"));
  EXPECT_FALSE(list().selectionQuarantinable());
  controller_->quarantineFile();
  controller_->deleteFile();
  // Taken after the ignored commands and before the loop runs, so that the increase checked below
  // can only come from the end of the move.
  const int revalidations = views_.revalidations;
  settle();

  EXPECT_GT(views_.revalidations, revalidations);  // the menus see the record as it is now
  EXPECT_EQ(list().list().at(row).filePath, dir_ / "Quarantine/a.txt");
  // A second move would show up here as another file with the time in its name.
  EXPECT_EQ(namesIn(dir_ / "Quarantine"), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(test::exists(dir_ / "data/Trash/files/a.txt"));
  EXPECT_EQ(desktop_.beeps, 0);
  list().selectionChanged({row});
  EXPECT_TRUE(list().selectionCanBePutBack());
}

// The outcome depends on whether the worker had begun the move when the controller was destroyed.
// Both results are accepted, but not a file in two places, in none, or with part of its contents.
TEST_F(InfectedListControllerTest, QuittingWhileAMoveRunsLeavesTheFileWholeInOnePlace) {
  makeController();
  quarantineIn(dir_ / "Quarantine");
  const auto row = found(dir_ / "a.txt");
  list().selectionChanged({row});

  controller_->quarantineFile();
  controller_.reset();  // waits for a running move, drops one not yet started

  const bool moved = test::exists(dir_ / "Quarantine/a.txt");
  // With two booleans, EXPECT_NE means that exactly one of them is true.
  EXPECT_NE(moved, test::exists(dir_ / "a.txt"));
  EXPECT_EQ(readFile(moved ? dir_ / "Quarantine/a.txt" : dir_ / "a.txt"), "infected contents");
  // Counting the folder's files also catches a partial copy left under some other name.
  EXPECT_EQ(namesIn(dir_ / "Quarantine").size(), moved ? 1u : 0u);
}

}  // namespace

// The quarantine folder set in the preferences after the scan began is the
// one the next Quarantine moves into; the scan's own setting does not hold it.
TEST_F(InfectedListControllerTest, QuarantineUsesTheFolderStoredAtTheMomentOfTheAction) {
  makeController();
  const auto row = found(dir_ / "docs/a.txt");
  test::makeFolder(dir_ / "Chosen later");
  // Only the preference is written and quarantineIn is not used, so determineQuarantineSettings is
  // not called by the test. The move has to read the folder from the preferences itself.
  controller_->utils().setPreference(plist::Value(dir_ / "Chosen later"), keys::kQuarantineFolder);
  list().selectionChanged({row});
  controller_->quarantineFile();
  settle();
  EXPECT_EQ(list().list().at(row).filePath, dir_ / "Chosen later/a.txt");
  EXPECT_EQ(readFile(dir_ / "Chosen later/a.txt"), "infected contents");
}
