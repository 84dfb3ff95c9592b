// The Quarantine window offscreen: its model under Qt's model tester, the
// accessible names, sorting and selection through the sorted view, the
// keyboard, and a change made by another program seen through the folder.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include "core/infected/QuarantineVault.h"
#include "desktop/QtRunLoop.h"
#include "desktop/QuarantineHost.h"
#include "desktop/QuarantineWindow.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/support/QtEventLoop.h"

using namespace korvane;

namespace {

// Opens and starts nothing, but remembers the paths last passed to reveal so that a test can check
// them.
class NoWorkspace : public desktop::Workspace {
 public:
  std::vector<std::string> revealed;
  void openFile(const std::string&, Done) override {}
  void openUrl(const std::string&, Done) override {}
  void reveal(const std::vector<std::string>& paths) override { revealed = paths; }
  bool launchSuiteProgram(const std::string&, const std::vector<std::string>&) override { return false; }
};

class QuarantineWindowTest : public test::InfectedActionsFixture {
 protected:
  QuarantineWindowTest() {
    test::qtApp();
    // Reads the fixture's location at each call, so a location set after this constructor still
    // counts.
    environment.folder = [this] { return quarantineLocation; };
    environment.alerts = &alerts;
  }
  // Detects a new file and quarantines it through the real actions. A failed assertion leaves only
  // this helper, not the calling test.
  void hold(const std::string& name, const std::string& contents) {
    ASSERT_TRUE(actions->quarantineFileAtIndex(detect(temp / name, contents)));
  }
  // Searches by accessible name, as assistive technology would. The names are UTF-8 because of the
  // "…" in "Restore To…"; null means no such button.
  QPushButton* button(desktop::QuarantineWindow& window, const char* accessibleName) {
    for (QPushButton* found : window.findChildren<QPushButton*>())
      if (found->accessibleName() == QString::fromUtf8(accessibleName)) return found;
    return nullptr;
  }

  core::QuarantineEnvironment environment;
  NoWorkspace workspace;
};

}  // namespace

TEST_F(QuarantineWindowTest, EveryControlIsNamedAndTheModelHoldsUp) {
  hold("a.txt", "1");
  desktop::QuarantineWindow window(environment, &workspace);
  // Attached before the window is shown, so that later changes to the model are checked too; Fatal
  // ends the program at the first violation.
  QAbstractItemModelTester tester(window.table()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  window.showAndActivate();

  EXPECT_EQ(window.accessibleName(), "Quarantine");
  for (const char* name : {"Restore", "Restore To…", "Delete", "Delete All", "Check Again"})
    EXPECT_NE(button(window, name), nullptr) << name;
  for (QPushButton* found : window.findChildren<QPushButton*>())
    EXPECT_FALSE(found->accessibleName().isEmpty()) << found->objectName().toStdString();
  EXPECT_FALSE(window.table()->accessibleName().isEmpty());
  EXPECT_EQ(window.table()->model()->rowCount(), 1);
  EXPECT_FALSE(button(window, "Restore")->isEnabled());  // nothing selected
  // Reloads with the tester still attached, so the reload itself has to keep the model's rules.
  window.refresh();
}

TEST_F(QuarantineWindowTest, SortedRowsMapBackAndTheDeleteKeyAsksFirst) {
  hold("small.txt", "1");
  hold("large.txt", std::string(5000, 'x'));
  desktop::QuarantineWindow window(environment, &workspace);
  window.showAndActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // its keys work in the active window
  // Descending size puts the 5000-byte file in view row 0. selectedRows() has to translate that
  // view row into an index of the controller's rows, whatever their own order, or the wrong item
  // would be deleted.
  window.table()->sortByColumn(desktop::QuarantineTableModel::kSizeColumn, Qt::DescendingOrder);
  window.table()->selectRow(0);
  ASSERT_EQ(window.selectedRows().size(), 1u);
  EXPECT_EQ(window.controller().rows()[window.selectedRows()[0]].name, "large.txt");
  EXPECT_TRUE(button(window, "Restore")->isEnabled());

  // Dismissing the question must leave both files in the folder.
  alerts.escapeNext();
  QTest::keyClick(window.table(), Qt::Key_Delete);
  EXPECT_EQ(core::QuarantineVault(quarantine).items().size(), 2u);

  // Answer 1 confirms. The vault is then read afresh from disk, so both the folder and the table
  // have to agree that only the small file remains.
  alerts.answerNext(1);
  QTest::keyClick(window.table(), Qt::Key_Delete);
  const auto items = core::QuarantineVault(quarantine).items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "small.txt");
  EXPECT_EQ(window.table()->model()->rowCount(), 1);
}

TEST_F(QuarantineWindowTest, AnItemRestoredByTheOtherProgramLeavesTheWindowAndTheList) {
  hold("a.txt", "1");
  desktop::QtRunLoop loop;
  desktop::QuarantineHost host(loop, environment, &workspace, *actions);
  host.start();
  host.showWindow();
  ASSERT_TRUE(test::spinUntil([&] { return host.window()->table()->model()->rowCount() == 1; }));

  // A separate vault on the same folder bypasses the host, which can learn of the restore only
  // from the folder itself.
  ASSERT_TRUE(core::QuarantineVault(quarantine).restore("a.txt"));  // as the monitor's window would

  ASSERT_TRUE(test::spinUntil([&] { return host.window()->table()->model()->rowCount() == 0; }));
  // The window and the infected list are waited for separately, since the row leaving the table
  // does not show that the record was updated. The record ends with no status and its original
  // path.
  ASSERT_TRUE(test::spinUntil([&] { return record(0).status.empty(); }));
  EXPECT_EQ(record(0).filePath, temp / "a.txt");
}
