// The infected list's table model, checked by Qt's model tester while the
// list changes through the real file actions, offscreen.
#include <QAbstractItemModelTester>
#include <algorithm>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTextDocument>

#include "desktop/InfectedTableModel.h"
#include "platform/base/StringTable.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/support/QtEventLoop.h"

using namespace korvane;
using desktop::InfectedTableModel;

namespace {

// Puts a model on the fixture's detection list and has Qt's model tester follow it. In Fatal mode
// a row change that breaks the model contract aborts the run at that point, even in tests that
// check something else.
class InfectedTableModelTest : public test::InfectedActionsFixture {
 protected:
  InfectedTableModelTest() { test::qtApp(); }

  QString cell(int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
  }

  // Declared before the tester, which keeps a pointer to it, so the tester is also destroyed
  // first.
  InfectedTableModel model{list, InfectedTableModel::FileColumn::Path};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

}  // namespace

TEST_F(InfectedTableModelTest, NamesAreShownReadablyAndNeverAsMarkup) {
  // Control bytes, invalid UTF-8 and the direction override appear as escapes, while valid UTF-8
  // such as the accented e stays. A backslash is doubled, so a name that really contains a
  // backslash and an n differs from one with a line break. Markup is left as it is in the cell.
  const struct {
    std::string name;
    QString shown;
  } cases[] = {
      {"line\nbreak.txt", "line\\nbreak.txt"},
      {"tab\there", "tab\\there"},
      {"bad\xFF\xFE.bin", "bad\\xFF\\xFE.bin"},
      {"back\\slash", "back\\\\slash"},
      {"<b>bold</b>&amp;", "<b>bold</b>&amp;"},
      {"bell\x07", "bell\\x07"},
      {"evil\xE2\x80\xAEtxt.exe", "evil\\xE2\\x80\\xAEtxt.exe"},  // right-to-left override
      {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
      {"-rf", "-rf"},
  };
  for (const auto& c : cases) {
    // The file itself need not exist for the list; "/" cannot be in a name.
    std::string name = c.name;
    // Only the markup case has a slash: its closing tag becomes <|b> in both the name and the
    // expected text.
    std::replace(name.begin(), name.end(), '/', '|');
    QString shown = c.shown;
    shown.replace('/', '|');
    const auto row = list.addDetection("/scan/" + name, "Name\n<i>x</i>");
    ASSERT_TRUE(row);
    // New detections wait for a timer before they become rows; this shows them at once, so the
    // list's index can be used as the model's row.
    model.showPendingRows();
    const int r = static_cast<int>(*row);
    EXPECT_EQ(cell(r, InfectedTableModel::kFileColumn), "/scan/" + shown) << c.name;
    EXPECT_EQ(cell(r, InfectedTableModel::kInfectionColumn), "Name\\n<i>x</i>");
    // The raw bytes stay available beside the readable form, since an escaped name could not be
    // used to open the file.
    EXPECT_EQ(model.data(model.index(r, 0), InfectedTableModel::PathBytesRole).toByteArray().toStdString(),
              "/scan/" + name);
    // The tool tip, read as Qt reads it, is the readable path, letter for letter.
    QTextDocument tip;
    // In an unescaped tip, <b> would be taken for a tag and be missing from the plain text.
    tip.setHtml(cell(r, 0, Qt::ToolTipRole));
    EXPECT_EQ(tip.toPlainText(), "/scan/" + shown) << c.name;
  }
}

TEST_F(InfectedTableModelTest, TheMonitorShowsTheFileNameAndTheHeadersFollow) {
  // A second model over the same list, with its own waiting rows and its own tester; only the file
  // column differs.
  InfectedTableModel names(list, InfectedTableModel::FileColumn::Name);
  QAbstractItemModelTester namesTester(&names, QAbstractItemModelTester::FailureReportingMode::Fatal);
  list.addDetection("/scan/folder/a.txt", "X");
  names.showPendingRows();
  EXPECT_EQ(names.data(names.index(0, 0)).toString(), "a.txt");
  EXPECT_EQ(names.headerData(0, Qt::Horizontal).toString(), QString::fromStdString(strings::text("FILE_NAME")));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromStdString(strings::text("FILE")));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString::fromStdString(strings::text("STATUS")));
}

TEST_F(InfectedTableModelTest, ActionsOnASelectionUseTheExactBytesAndTheTableFollows) {
  const std::string odd = temp / "odd\n\xFF name.txt";
  for (const auto& path : {temp / "a.txt", odd, temp / "c.txt"}) detect(path);
  ASSERT_TRUE(test::spinUntil([&] { return model.rowCount() == 3; }));
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  // The selection holds an index for each column of a selected row, and rowsOf has to reduce these
  // to each row number once.
  const auto rows = InfectedTableModel::rowsOf(view.selectionModel()->selectedIndexes());
  EXPECT_EQ(rows, (std::vector<std::size_t>{1, 2}));
  actions->quarantineFile(rows);

  // The file keeps its exact name in quarantine, line break and invalid byte included, although
  // the table shows both escaped.
  EXPECT_EQ(test::readFile(quarantine + "/odd\n\xFF name.txt"), "infected contents");
  EXPECT_EQ(cell(1, InfectedTableModel::kStatusColumn), QString::fromStdString(record(1).status));
  EXPECT_FALSE(cell(1, InfectedTableModel::kStatusColumn).isEmpty());
  EXPECT_EQ(model.data(model.index(1, 0), InfectedTableModel::OriginalPathBytesRole).toByteArray().toStdString(), odd);
  // Row 0 was not quarantined, so it has no original path, and the role gives an invalid value
  // instead of an empty one.
  EXPECT_FALSE(model.data(model.index(0, 0), InfectedTableModel::OriginalPathBytesRole).isValid());

  actions->putBack(rows);
  EXPECT_EQ(test::readFile(odd), "infected contents");
  EXPECT_EQ(cell(1, InfectedTableModel::kStatusColumn), "");

  // Both numbers refer to the list as it was before the call, so "c.txt" and "a.txt" go and the
  // odd name remains.
  list.remove({0, 2});
  EXPECT_EQ(model.rowCount(), 1);
  list.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(InfectedTableModelTest, ABurstOfDetectionsIsShownInOneStep) {
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // i % 1000 gives each path three times. A repeated path adds no row, so 3000 calls end as 1000
  // rows, announced by a single rowsInserted.
  for (int i = 0; i < 3000; ++i) list.addDetection("/scan/f" + std::to_string(i % 1000), "X");
  EXPECT_EQ(model.rowCount(), 0);
  ASSERT_TRUE(test::spinUntil([&] { return model.rowCount() == 1000; }));
  EXPECT_EQ(inserted.count(), 1);

  // A change to a shown row shows the waiting ones first, so rows never shift.
  list.addDetection("/scan/late", "X");
  auto changed = list.at(0);
  changed.status = "Quarantined";
  list.update(0, changed);
  EXPECT_EQ(model.rowCount(), 1001);
  EXPECT_EQ(model.data(model.index(1000, 0)).toString(), "/scan/late");
  list.addDetection("/scan/later", "X");
  // "later" is still waiting as row 1001, so it has to be shown before it can be removed: 1001
  // rows become 1002, then 1000. Removing row 3 moves "late" from 1000 to 999.
  list.remove({1001, 3});
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(model.data(model.index(999, 0)).toString(), "/scan/late");
  list.addDetection("/scan/unshown", "X");
  // Clearing must also drop the row still waiting, or the timer would bring "unshown" back into an
  // empty table.
  list.clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Past the time the cleared rows would have been shown at.
  ASSERT_TRUE(test::spinPastTimersDueWithin(std::chrono::milliseconds(2 * InfectedTableModel::kShowIntervalMs)));
  EXPECT_EQ(model.rowCount(), 0);

  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}
