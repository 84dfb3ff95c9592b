// The real main window offscreen: accessible names, the toolbar, the frame
// kept between runs, the status line, drops on the source list, and the
// infected table.
#include "app/AppComposition.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QApplication>
#include <QMimeData>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include "app/qt/ActionTable.h"
#include "app/qt/FloatingPathWindow.h"
#include "app/qt/MainToolbar.h"
#include "app/logic/startup/SheetTable.h"
#include "app/qt/MainWindow.h"
#include "app/qt/MainWindowViews.h"
#include "app/qt/SourceListModel.h"
#include "app/qt/StatusLineLabel.h"
#include "core/infected/InfectedFileActions.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "desktop/InfectedTableModel.h"
#include "desktop/QtAlerts.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/app/WindowFixture.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

using MainWindowTest = test::WindowFixture;
using test::accessibleName;

}  // namespace

// Composes the program's real window and checks that widgets, Qt models and the controller behind
// them agree. Places and detections go in through a drop or the controller and are read back from
// the models, while a selection made in a view is read back from the controller. Tests that depend
// on visibility or laid-out sizes show the window and spin the event loop first, because neither
// is settled right after the call. What should outlive a run is checked by quitting one
// composition and building a second. The mail question is tested without a window, on an action
// object with its own list and environment.
TEST_F(MainWindowTest, EveryControlHasAnAccessibleName) {
  auto composition = compose();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isVisible(); }));
  int checked = 0;
  // findChildren walks every descendant, including helper widgets Qt creates inside its own
  // controls, so hidden ones are skipped and the rest are sorted by class.
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    // The status line is compared by pointer, because its class is not among those that count as
    // controls here.
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                         qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QProgressBar*>(widget) ||
                         qobject_cast<QToolBar*>(widget) || widget == static_cast<QWidget*>(window.statusLine());
    if (!control) continue;
    ++checked;
    EXPECT_FALSE(accessibleName(widget).isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  // Without a lower bound the test would pass on a window that showed no controls at all.
  EXPECT_GE(checked, 10);
}

TEST_F(MainWindowTest, TheDefaultToolbarInItsOrderFollowsItsRules) {
  auto composition = compose();
  QStringList names;
  // The object names carry the item identifiers, so comparing the two lists checks both which
  // items are there and their order.
  for (QAction* action : composition->window().toolbar()->actions()) names << action->objectName();
  QStringList expected;
  for (const std::string& identifier :
       app::identifiersOf({app::defaultToolbarItems().begin(), app::defaultToolbarItems().end()})) {
    expected << QString::fromStdString(identifier);
  }
  EXPECT_EQ(names, expected);
  // Nothing runs yet: Stop and Pause are off, Update is on; Start Scan waits for an engine
  // known to scan; there are no logs yet.
  app::MainToolbar& toolbar = composition->toolbar();
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::StartScan)->isEnabled());
  EXPECT_TRUE(toolbar.action(app::ToolbarItem::UpdateDefs)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::Stop)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::Pause)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::OpenScanlog)->isEnabled());
  EXPECT_TRUE(toolbar.action(app::ToolbarItem::Preferences)->isEnabled());
  // An item outside the current layout has no action at all, which is different from a disabled
  // one.
  EXPECT_EQ(toolbar.action(app::ToolbarItem::Quarantine), nullptr);
  // The menus wait for start-up to pass.
  EXPECT_FALSE(composition->actions().action(app::Command::StartScan)->isEnabled());
}

TEST_F(MainWindowTest, SizePositionAndSplitAreKeptBetweenRuns) {
  QList<int> split;
  {
    auto composition = compose();
    app::MainWindow& window = composition->window();
    window.show();
    window.resize(900, 640);
    window.splitter()->setSizes({300, 600});
    // Waits for the resize to take effect; sizes read earlier could still belong to the old width.
    ASSERT_TRUE(test::spinUntil([&] { return window.size() == QSize(900, 640); }));
    // Read back and not assumed to be 300 and 600: the splitter handle takes some of the 900
    // pixels and the splitter shares out what is left.
    split = window.splitter()->sizes();
    composition->quit();
  }
  auto composition = compose();
  composition->window().show();
  ASSERT_TRUE(test::spinUntil([&] { return composition->window().isVisible(); }));
  EXPECT_EQ(composition->window().size(), QSize(900, 640));
  EXPECT_EQ(composition->window().splitter()->sizes(), split);
}

TEST_F(MainWindowTest, ALongFileNameOnTheStatusLineKeepsItsEndsAndLeavesTheWindowAlone) {
  auto composition = compose();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isVisible(); }));
  const QSize size = window.size();
  auto* line = static_cast<app::StatusLineLabel*>(window.statusLine());
  // Taken before the long text is set. A hint that grew with the text would make the layout ask
  // for a wider window.
  const QSize hint = line->sizeHint();

  // 9 + 300 + 11 characters make a path of 320, or 329 with the word in front, too long for the
  // line to show whole.
  const QString path = QStringLiteral("/home/me/") + QString(300, QLatin1Char('d')) + QStringLiteral("/report.pdf");
  line->setText(QStringLiteral("Scanning ") + path);
  // Lets a layout request caused by the new text run, so the comparison would notice a window that
  // grew.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.size(), size);
  EXPECT_EQ(line->sizeHint(), hint);
  const QString shown = line->shownText();
  // The cut falls among the repeated letters: the start of the path and the file name are both
  // still there.
  EXPECT_LT(shown.size(), line->text().size());
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Scanning /home/me/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/report.pdf"))) << shown.toStdString();

  line->setText(QStringLiteral("Scanning /home/me/a.txt"));  // short text is shown whole
  EXPECT_EQ(line->shownText(), line->text());
}

TEST_F(MainWindowTest, FilesDroppedOnTheSourceListAreAddedWithTheirExactBytes) {
  auto composition = compose();
  app::SourceListModel& model = composition->sourceModel();
  // Watches the model's signals and indexes from here on and aborts at the first inconsistency,
  // such as a row inserted without notice.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QMimeData drop;
  // %E9 stands for one byte that is not valid UTF-8 by itself. Decoding the address to text and
  // back would replace it, and the path would name another file.
  drop.setData(QStringLiteral("text/uri-list"), QByteArray("file:///tmp/caf%E9\r\nfile:///\r\n"));
  // Row and column -1 with no parent index is how Qt reports a drop on the empty part of a view.
  ASSERT_TRUE(model.canDropMimeData(&drop, Qt::CopyAction, -1, -1, {}));
  ASSERT_TRUE(model.dropMimeData(&drop, Qt::CopyAction, -1, -1, {}));
  app::SourceListController& list = composition->controller().sources();
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.pathsOfRows({0, 1}), (std::vector<std::string>{"/tmp/caf\xE9", "/"}));
  EXPECT_EQ(model.rowCount(), 2);
  // The list shows the last part of the path, with the byte that cannot be decoded written as an
  // escape, while the stored path keeps the byte itself.
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("caf\\xE9"));
  // The root has no last part to show, so it gets a label of its own.
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), app::SourceListModel::rootFileSystemLabel());
  QTextDocument tip;  // read as Qt reads a tool tip
  tip.setHtml(model.data(model.index(1), Qt::ToolTipRole).toString());
  EXPECT_EQ(tip.toPlainText(), QStringLiteral("/"));

  QMimeData text;
  // Text that looks like a path is still not a list of files, so both the query and the drop
  // itself refuse it.
  text.setText(QStringLiteral("/etc/passwd"));
  EXPECT_FALSE(model.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));
  EXPECT_FALSE(model.dropMimeData(&text, Qt::CopyAction, -1, -1, {}));
  EXPECT_EQ(list.count(), 2u);
}

namespace {

// The mail question as the programs show it, answered with Escape.
class EscapeAlerts final : public core::KVAlertPresenter {
 public:
  // Shows the box without a modal loop, so the key can be sent from the next line and the answer
  // read straight afterwards. The box has no parent, hence the unique_ptr that owns it.
  int runModal(const core::KVAlert& alert) override {
    std::unique_ptr<QMessageBox> box(desktop::QtAlerts::makeBox(alert, nullptr));
    box->show();
    QTest::keyClick(box.get(), Qt::Key_Escape);
    return desktop::QtAlerts::resultOf(box.get());
  }
};

}  // namespace

TEST_F(MainWindowTest, EscapeOnTheMailQuestionNeverMovesTheFile) {
  test::writeFile(dir_ / "Inbox", "mail");
  core::InfectedList list;
  EscapeAlerts alerts;
  core::InfectedActionsEnvironment environment;
  environment.alerts = &alerts;
  // Every file counts as mail, so each action below has to put the question first.
  environment.looksLikeMail = [](const std::string&) { return true; };
  // A quarantine folder is given so that the refusal below comes from the answer and not from a
  // missing destination.
  environment.quarantineLocation = [this] { return std::optional<std::string>(dir_ / "config"); };
  core::InfectedFileActions actions(list, environment);
  const auto row = actions.recordDetection(dir_ / "Inbox", "Test");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(actions.checkIfLooksLikeMailAndPromptForFile(dir_ / "Inbox"), 0);
  EXPECT_FALSE(actions.quarantineFileAtIndex(*row));
  actions.deleteFile({*row});
  EXPECT_EQ(test::readFile(dir_ / "Inbox"), "mail");
  // An empty status shows that the record was not marked as handled either.
  EXPECT_EQ(list.at(*row).status, "");
}

TEST_F(MainWindowTest, EscapeOnEverySheetGivesItsCautiousAnswer) {
  namespace tags = app::sheet_tags;
  auto composition = compose();
  // A second views object on the same window and actions gives the test direct access to
  // beginSheet.
  app::MainWindowViews views(composition->window(), composition->actions());
  const struct {
    const char* tag;
    int result;
  } rows[] = {
      {tags::kLicence, 0},          // QUIT_BUTTON: the licence is not accepted
      {tags::kMissingEngine, 0},    // QUIT_BUTTON: nothing is installed
      {tags::kMissingDefs, 0},      // QUIT_BUTTON: nothing is fetched
      {tags::kOldEngine, -1},       // NOTNOW_BUTTON: nothing is installed
      {tags::kBeggingWindow, 0},    // DONATE_LATER_BUTTON
      {tags::kInstallPackages, 0},  // QUIT_BUTTON: no packages are installed
      {tags::kRelaunch, -1},        // NOTNOW_BUTTON: the program is not restarted
  };
  // Fails when a sheet is added without its Escape answer being stated above.
  ASSERT_EQ(std::size(rows), app::sheetTable().size()) << "every sheet has its row";
  for (const auto& row : rows) {
    // Zero is a real answer for several sheets, so only an optional can show that none has come
    // yet.
    std::optional<int> answer;
    views.beginSheet(app::sheetFor(row.tag), [&](int result) { answer = result; });
    // The box carries the sheet's tag as its object name, which keeps it apart from boxes opened
    // in earlier rounds.
    auto* box = composition->window().findChild<QMessageBox*>(QString::fromUtf8(row.tag));
    ASSERT_NE(box, nullptr) << row.tag;
    ASSERT_TRUE(test::spinUntil([&] { return box->isVisible(); })) << row.tag;
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); })) << row.tag;
    EXPECT_EQ(*answer, row.result) << row.tag;
  }
}

TEST_F(MainWindowTest, TheInfectedTableSortsAndItsCommandsActOnTheRowsShown) {
  auto composition = compose();
  app::AppController& controller = composition->controller();
  // Recorded out of alphabetical order on purpose: a.bin is last in the list, at index 2, and
  // first once sorted.
  for (const char* name : {"b.bin", "c.bin", "a.bin"}) {
    test::writeFile(dir_ / name, "infected");
    controller.infected().recordDetection(dir_ / name, name);
  }
  QTableView* view = composition->window().infectedView();
  QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(test::spinUntil([&] { return view->model()->rowCount() == 3; }));
  // Unsorted: the order found.
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), QString::fromStdString(dir_ / "b.bin"));

  view->sortByColumn(desktop::InfectedTableModel::kFileColumn, Qt::AscendingOrder);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), QString::fromStdString(dir_ / "a.bin"));
  view->selectRow(0);
  // Row 0 of the sorted view is index 2 of the list. Without that translation the commands below
  // would act on b.bin.
  EXPECT_EQ(controller.infected().selectedRows(), std::vector<std::size_t>{2});
  EXPECT_TRUE(composition->commandContext().infectedSelection);
  EXPECT_TRUE(composition->commandContext().quarantinable);

  controller.showInfectedPath();
  auto* path = composition->window().findChild<app::FloatingPathWindow*>();
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->isVisible());
  EXPECT_EQ(path->shownPath(), QString::fromStdString(dir_ / "a.bin"));

  // Takes the record off the list and leaves the file on disk; the path window closes because the
  // row it described is gone.
  controller.removeSelectedFromInfectedList();
  EXPECT_FALSE(path->isVisible());
  EXPECT_EQ(view->model()->rowCount(), 2);
  EXPECT_TRUE(controller.infected().selectedRows().empty());
  EXPECT_TRUE(test::exists(dir_ / "a.bin"));
}
