// The Quarantine window's rules with a scripted window, real files and the real engine.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/quarantine/QuarantineController.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/support/TestEngine.h"

using namespace korvane;
using core::QuarantineRow;
using test::exists;
using test::readFile;

namespace {

// Stands in for the window. Rows, revealed paths and copied text hold only the latest call's
// value, while messages and folder titles pile up, so a test can count them.
class ScriptedQuarantineView : public core::QuarantineView {
 public:
  std::vector<core::QuarantineRow> rows;
  std::vector<std::string> messages;
  std::vector<std::string> revealed;
  std::string copied;
  int beeps = 0;
  std::vector<std::optional<std::string>> folders;  // chooseFolder's answers, in order
  std::vector<std::string> folderTitles;

  void showRows(const std::vector<core::QuarantineRow>& shown) override { rows = shown; }
  std::optional<std::string> chooseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    // A question the test did not plan for fails it, but the call still returns as if cancelled,
    // because front() on an empty vector is undefined.
    EXPECT_FALSE(folders.empty()) << "unexpected folder question: " << title;
    if (folders.empty()) return std::nullopt;
    auto answer = folders.front();
    folders.erase(folders.begin());
    return answer;
  }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void reveal(const std::vector<std::string>& paths) override { revealed = paths; }
  void copyText(const std::string& text) override { copied = text; }
  void beep() override { ++beeps; }
};

class QuarantineControllerTest : public test::InfectedActionsFixture {
 protected:
  QuarantineControllerTest() {
    core::QuarantineEnvironment environment;
    // The callbacks read the fixture's members when they are called, so they follow a later change
    // of those members.
    environment.folder = [this] { return quarantineLocation; };
    environment.scanner = [this] { return engine.prefix() + "/bin/clamscan"; };
    environment.alerts = &alerts;
    environment.changed = [this] { ++changes; };
    controller = std::make_unique<core::QuarantineController>(view, std::move(environment));
  }
  // An infected file (the test signature) quarantined by the file actions.
  void holdInfected(const std::string& path, mode_t mode = 0644) {
    test::TestEngine::writeInfectedFile(path);
    // The mode is set before the file is quarantined, so that a restore has to bring back this
    // mode and not a default one.
    chmod(path.c_str(), mode);
    // Recording comes first because the quarantine step takes the row that recording returns.
    const auto row = actions->recordDetection(path, test::TestEngine::kSignatureName);
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    ASSERT_TRUE(actions->quarantineFileAtIndex(*row));
  }

  test::TestEngine engine{temp / "engine"};
  ScriptedQuarantineView view;
  int changes = 0;
  // Declared last and so destroyed first, while the view, the engine and the counter it was given
  // access to still exist.
  std::unique_ptr<core::QuarantineController> controller;
};

}  // namespace

TEST_F(QuarantineControllerTest, RowsShowThePlaceDetectionAndSizeAndAnUnknownOrigin) {
  holdInfected(temp / "a.exe");
  // Written straight into the folder, past the file actions, so nothing has recorded where it came
  // from.
  test::writeFile(quarantine + "/older.bin", "12345");

  controller->refresh();

  ASSERT_EQ(view.rows.size(), 2u);
  // The order of the rows is not part of the rule, so the two are told apart by name.
  const auto& recorded = view.rows[0].name == "a.exe" ? view.rows[0] : view.rows[1];
  const auto& unknown = view.rows[0].name == "a.exe" ? view.rows[1] : view.rows[0];
  EXPECT_EQ(recorded.place(), temp / "a.exe");
  EXPECT_EQ(recorded.detection, test::TestEngine::kSignatureName);
  EXPECT_EQ(recorded.size, test::TestEngine::infectedContent().size());
  EXPECT_EQ(unknown.place(), "older.bin (origin unknown)");
  EXPECT_EQ(unknown.size, 5u);
  // Deleting everything needs no selection, but restoring does: with no row selected only the
  // first is enabled.
  EXPECT_TRUE(controller->enabled({}).removeAll);
  EXPECT_FALSE(controller->enabled({}).restore);
  EXPECT_TRUE(controller->enabled({0, 1}).restore);
}

TEST_F(QuarantineControllerTest, RestoreShowsTheDetectionFirstAndEscapeKeepsItHeld) {
  holdInfected(temp / "a.exe", 0755);
  controller->refresh();

  // Answers are scripted before the call that asks. After Escape the file must not be back in its
  // place, and the one alert must name the signature.
  alerts.escapeNext();
  controller->restore({0});
  EXPECT_FALSE(exists(temp / "a.exe"));
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_NE(alerts.shown()[0].title.find(test::TestEngine::kSignatureName), std::string::npos);

  alerts.answerNext(1);
  controller->restore({0});
  EXPECT_EQ(readFile(temp / "a.exe"), test::TestEngine::infectedContent());
  struct stat facts {};
  stat((temp / "a.exe").c_str(), &facts);
  // The mask drops the file type bits: a regular file's 0100755 becomes 0755. Had stat failed, the
  // zeroed struct would give 0 and the comparison would fail.
  EXPECT_EQ(facts.st_mode & 07777, 0755u);
  EXPECT_TRUE(view.rows.empty());
  // The restore that was escaped does not count as a change; only the completed one does.
  EXPECT_EQ(changes, 1);
}

TEST_F(QuarantineControllerTest, ATakenPlaceAsksWhereAndCancellingKeepsItHeld) {
  holdInfected(temp / "a.exe");
  test::writeFile(temp / "a.exe", "new");
  controller->refresh();

  alerts.answerNext(1);
  // An empty answer is a cancelled folder question. The question comes up because another file now
  // has the original path, and that file must keep its content.
  view.folders = {std::nullopt};
  controller->restore({0});
  EXPECT_EQ(readFile(temp / "a.exe"), "new");
  ASSERT_EQ(view.rows.size(), 1u);

  test::makeFolder(temp / "other");
  alerts.answerNext(1);
  view.folders = {temp / "other"};
  // Here the folder is asked for at once. The file keeps its own name inside it, and the newer
  // file at the old path stays as it was.
  controller->restoreTo({0});
  EXPECT_EQ(readFile(temp / "other/a.exe"), test::TestEngine::infectedContent());
  EXPECT_EQ(readFile(temp / "a.exe"), "new");
  EXPECT_TRUE(view.rows.empty());
}

TEST_F(QuarantineControllerTest, CheckAgainFindsItStillDetectedOrOffersRestoreOnceTheSignatureIsGone) {
  holdInfected(temp / "a.exe");
  controller->refresh();

  // This check must raise no alert: the count of one at the end of the test covers both checks.
  controller->checkAgain({0});
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].check, QuarantineRow::Check::StillDetected);
  EXPECT_EQ(view.rows[0].detection, test::TestEngine::kSignatureName);

  // Today's definitions no longer have the signature: an empty signature file takes its place.
  ASSERT_EQ(unlink((engine.databaseFolder() + "/korvane-test.ndb").c_str()), 0);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the engine reads it. It holds one signature under another name, which leaves the engine
  // a database to load.
  std::ofstream(engine.databaseFolder() + "/harmless.ndb")
      << "Korvane.Nothing:0:*:6e6f7468696e672d686572652d6174616c6c\n";

  alerts.answerNext(1);
  controller->checkAgain({0});
  ASSERT_GE(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown().back().title, "“a.exe” is no longer detected.");
  // Not detected any more: restored without the warning about its detection.
  EXPECT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(readFile(temp / "a.exe"), test::TestEngine::infectedContent());
}

TEST_F(QuarantineControllerTest, DeleteAsksAndEscapeKeepsEverythingDeleteAllEmptiesTheFolder) {
  holdInfected(temp / "a.exe");
  holdInfected(temp / "b.exe");
  controller->refresh();

  alerts.escapeNext();
  controller->removeAll();
  EXPECT_EQ(view.rows.size(), 2u);

  alerts.answerNext(1);
  // Either file may be row 0, so only the number of rows left is checked.
  controller->remove({0});
  EXPECT_EQ(view.rows.size(), 1u);
  alerts.answerNext(1);
  controller->removeAll();
  EXPECT_TRUE(view.rows.empty());
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_FALSE(exists(temp / "a.exe"));
  // One change for the single deletion and one for deleting all, however many files that removes;
  // the escaped attempt adds none.
  EXPECT_EQ(changes, 2);
}

TEST_F(QuarantineControllerTest, RevealAndCopyTakeTheSelectedRows) {
  holdInfected(temp / "a.exe");
  controller->refresh();
  controller->reveal({0});
  EXPECT_EQ(view.revealed, std::vector<std::string>{quarantine + "/a.exe"});
  controller->copy({0});
  // A copied row is separated by tabs: the original path comes first, and the signature has a tab
  // on both sides, so it is not the last field.
  EXPECT_EQ(view.copied.substr(0, view.copied.find('\t')), temp / "a.exe");
  EXPECT_NE(view.copied.find(std::string("\t") + test::TestEngine::kSignatureName + "\t"), std::string::npos);
}
