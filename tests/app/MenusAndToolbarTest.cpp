// The main window's menus, context menus, toolbar and its customize dialog,
// offscreen, as a user meets them.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/logic/commands/ToolbarLayout.h"
#include "app/qt/ActionTable.h"
#include "app/qt/MainToolbar.h"
#include "app/qt/MainWindow.h"
#include "app/qt/SourceListModel.h"
#include "app/qt/ToolbarCustomizeDialog.h"
#include "platform/base/Identifiers.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/QtEventLoop.h"

using namespace korvane;
using app::Command;
using app::ToolbarItem;

namespace {

using MenusAndToolbarTest = test::WindowFixture;

// Works the menus, toolbar and customize dialog of the real composition through their actions,
// signals and key presses, and compares what they show with the controller's lists and the stored
// layout. Menu texts are compared without the ampersands that mark their access keys. Anything
// that may open a menu or dialog has its answer queued on a timer beforehand, since the opening
// call may not return until it is closed. Tests of commands on the source list use a composition
// past start-up, because menu commands wait until then.
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// Reads the identifiers from the actions' object names, in the order shown, so a layout can be
// compared as a plain list.
QStringList toolbarIdentifiers(app::AppComposition& composition) {
  QStringList names;
  for (QAction* action : composition.window().toolbar()->actions()) names << action->objectName();
  return names;
}

// Gathers one single-row range for each row and applies them together, so rows that are not
// neighbours become one selection that replaces the former one.
void selectSourceRows(app::AppComposition& composition, const std::vector<int>& rows) {
  QListView* view = composition.window().sourceView();
  QItemSelection selection;
  for (int row : rows) selection.select(view->model()->index(row, 0), view->model()->index(row, 0));
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Runs the dialog's work once it is open, then answers it.
template <typename Work>
void whenCustomizeDialogOpens(Work work) {
  // Has to be called before the dialog is opened. A zero timer fires once an event loop runs, the
  // dialog's own included; the work is copied because this function has returned by then.
  QTimer::singleShot(0, [work] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // findChild searches below a widget and not the widget itself, so the dialog is found
      // through the window that is its parent.
      if (auto* dialog = widget->findChild<app::ToolbarCustomizeDialog*>()) work(*dialog);
    }
  });
}

}  // namespace

TEST_F(MenusAndToolbarTest, TheUsualMenusWithStandardShortcuts) {
  auto composition = compose();
  QStringList titles;
  for (QAction* menu : composition->window().menuBar()->actions()) titles << plain(menu->text());
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "Scan", "Window", "Help"}));

  app::ActionTable& actions = composition->actions();
  struct Case {
    Command command;
    QKeySequence::StandardKey key;
  };
  for (const Case& c : {Case{Command::Open, QKeySequence::Open}, Case{Command::Copy, QKeySequence::Copy},
                        Case{Command::SelectAll, QKeySequence::SelectAll}, Case{Command::Quit, QKeySequence::Quit},
                        Case{Command::ShowHelp, QKeySequence::HelpContents}}) {
    // A platform may bind several keys to one standard command, so the whole list is compared and
    // not just the first key.
    const QList<QKeySequence> standard = QKeySequence::keyBindings(c.key);
    if (standard.isEmpty()) continue;  // this platform theme has none: the row's own key stands
    EXPECT_EQ(actions.action(c.command)->shortcuts(), standard) << app::rowOf(c.command).objectName;
  }
  EXPECT_EQ(actions.action(Command::StopProcess)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
  // Every item has a name a screen reader can say.
  for (QAction* top : composition->window().menuBar()->actions()) {
    for (QAction* item : top->menu()->actions()) {
      if (item->isSeparator()) continue;
      EXPECT_FALSE(plain(item->text()).isEmpty()) << item->objectName().toStdString();
      EXPECT_FALSE(item->objectName().isEmpty());
    }
  }
}

TEST_F(MenusAndToolbarTest, WhileStartingUpTheMenusWaitAndTheToolbarFollowsItsRules) {
  auto composition = compose();
  QMenu* scan = composition->actions().menu(app::Menu::Scan);
  // Sends the signal that comes before a menu is shown, without opening a popup that would have to
  // be closed again.
  emit scan->aboutToShow();
  app::ActionTable& actions = composition->actions();
  EXPECT_FALSE(actions.action(Command::StartScan)->isEnabled());
  EXPECT_FALSE(actions.action(Command::UpdateDefs)->isEnabled());
  EXPECT_FALSE(actions.action(Command::ShowHelp)->isEnabled());
  EXPECT_TRUE(actions.action(Command::Quit)->isEnabled());
  // No engine is known to be usable yet: the toolbar's Start Scan waits too.
  EXPECT_FALSE(composition->toolbar().action(ToolbarItem::StartScan)->isEnabled());
  EXPECT_TRUE(composition->toolbar().action(ToolbarItem::UpdateDefs)->isEnabled());
  // A command chosen anyway (a shortcut pressed as the state changed) does nothing.
  composition->perform(Command::Open);
  // Open would have brought up a dialog, so finding none shows that the command was refused and
  // not just greyed out.
  EXPECT_EQ(composition->window().findChild<QDialog*>(), nullptr);
}

TEST_F(MenusAndToolbarTest, TheSourceListsContextMenuActsOnItsSelection) {
  auto composition = composeRunning();
  app::SourceListController& list = composition->controller().sources();
  list.addFilesToSourceListFromArray({dir_ / "a", dir_ / "b", dir_ / "c"});
  // Counts full model resets from here on. A reset makes a view drop its selection and current
  // item, which the steps below rely on keeping.
  QSignalSpy resets(&composition->sourceModel(), &QAbstractItemModel::modelReset);
  QListView* view = composition->window().sourceView();
  app::ActionTable& actions = composition->actions();
  actions.revalidate();
  EXPECT_FALSE(actions.action(Command::StartScanFromCM)->isEnabled());
  EXPECT_TRUE(actions.action(Command::StartScan)->isEnabled());  // it opens the add panel
  // Picks a and c, leaving b between them unselected, so a command that took the whole span would
  // be noticed.
  selectSourceRows(*composition, {0, 2});
  EXPECT_TRUE(actions.action(Command::StartScanFromCM)->isEnabled());
  EXPECT_TRUE(actions.action(Command::RemoveFromSourceList)->isEnabled());

  // Copy with the list focused: the expanded paths, one a line.
  view->setFocus();
  ASSERT_TRUE(test::spinUntil([&] { return view->hasFocus(); }));
  // Copy depends on which widget has the focus, so its state is worked out again after the focus
  // has moved.
  actions.revalidate();
  ASSERT_TRUE(actions.action(Command::Copy)->isEnabled());
  actions.action(Command::Copy)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(),
            QString::fromStdString(dir_ / "a") + "\n" + QString::fromStdString(dir_ / "c") + "\n");

  // A place added keeps the rows chosen; the path window shows the first one.
  list.addFilesToSourceListFromArray({dir_ / "d"});
  // Still a and c: the new row went in without disturbing the selection.
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
  actions.action(Command::ShowSourceItemPath)->trigger();
  auto* floating = composition->window().findChild<QWidget*>(QStringLiteral("floatingPath"));
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->isVisible());
  // Removes both selected rows, leaving b and d, and closes the path window, whose row is among
  // them.
  actions.action(Command::RemoveFromSourceList)->trigger();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(list.pathsOfRows({0, 1}), (std::vector<std::string>{dir_ / "b", dir_ / "d"}));
  EXPECT_EQ(composition->sourceModel().rowCount(), 2);
  EXPECT_EQ(composition->sourceModel().data(composition->sourceModel().index(1), Qt::DisplayRole).toString(), "d");
  EXPECT_EQ(resets.count(), 0);  // rows went in and out one by one; the view kept its place
}

TEST_F(MenusAndToolbarTest, TheToolbarsContextMenuOpensTheCustomizeDialog) {
  auto composition = compose();
  QToolBar* bar = composition->window().toolbar();
  bool opened = false;
  // Queued before the request below, because showing the menu may hold the test in the menu's own
  // loop until it closes.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A fatal assertion in here leaves only the lambda. The opened flag then stays false, and the
    // wait at the end fails the test.
    ASSERT_NE(menu, nullptr);
    QAction* customize = menu->findChild<QAction*>(QStringLiteral("customizeToolbar"));
    ASSERT_NE(customize, nullptr);
    EXPECT_FALSE(plain(customize->text()).isEmpty());
    // Set up before the trigger, so the dialog finds its answer already waiting when it opens.
    whenCustomizeDialogOpens([&](app::ToolbarCustomizeDialog& dialog) {
      opened = true;
      dialog.reject();
    });
    customize->trigger();
    // Triggering an action from code does not close the popup, which would otherwise stay open
    // after the test.
    menu->close();
  });
  emit bar->customContextMenuRequested(QPoint(4, 4));
  ASSERT_TRUE(test::spinUntil([&] { return opened; }));
}

TEST_F(MenusAndToolbarTest, ACustomizedToolbarIsKeptBetweenRuns) {
  {
    auto composition = compose();
    whenCustomizeDialogOpens([](app::ToolbarCustomizeDialog& dialog) {
      // Take Preferences off, add Quarantine after Start Scan, and move it to the front.
      QListWidget* chosen = dialog.toolbarList();
      // Each row is set either way, so whatever was selected when the dialog opened cannot be
      // removed along with Preferences.
      for (int row = 0; row < chosen->count(); ++row) {
        chosen->item(row)->setSelected(chosen->item(row)->text() == "Preferences");
      }
      dialog.findChild<QPushButton*>(QStringLiteral("removeItem"))->click();
      chosen->clearSelection();
      // Row 0 is Start Scan. An added item goes in after the selected row, so Quarantine lands at
      // row 1.
      chosen->item(0)->setSelected(true);
      QListWidget* available = dialog.availableList();
      for (int row = 0; row < available->count(); ++row) {
        available->item(row)->setSelected(available->item(row)->text() == "Quarantine");
      }
      dialog.findChild<QPushButton*>(QStringLiteral("addItem"))->click();
      // The item just added is the selected one, so one step up takes it from row 1 to row 0,
      // ahead of Start Scan.
      dialog.findChild<QPushButton*>(QStringLiteral("moveItemUp"))->click();
      // A spacer can be added again and again; an item only once.
      for (int row = 0; row < available->count(); ++row) {
        // Once used, Quarantine is no longer offered, so it cannot be put on the toolbar twice.
        EXPECT_NE(available->item(row)->text(), "Quarantine");
        EXPECT_FALSE(test::accessibleName(available).isEmpty());
      }
      dialog.accept();
    });
    composition->customizeToolbar();
    ASSERT_TRUE(test::spinUntil([&] { return composition->toolbar().action(ToolbarItem::Quarantine) != nullptr; }));
    EXPECT_EQ(composition->toolbar().action(ToolbarItem::Preferences), nullptr);
    // No record is selected and no quarantine folder is set.
    EXPECT_FALSE(composition->toolbar().action(ToolbarItem::Quarantine)->isEnabled());
    // The first composition ends with this scope; the next one has only the stored layout to build
    // its toolbar from.
    composition->quit();
  }
  auto composition = compose();
  const QStringList names = toolbarIdentifiers(*composition);
  ASSERT_GE(names.size(), 2);
  EXPECT_EQ(names.mid(0, 2), (QStringList{"Quarantine Item Identifier", "Start Scan Item Identifier"}));
  EXPECT_FALSE(names.contains("Preferences Item Identifier"));
  // The toolbar makes its own button for each action, and that button is what a screen reader
  // meets, so its name is checked too.
  QWidget* button = composition->window().toolbar()->widgetForAction(
      composition->toolbar().action(ToolbarItem::Quarantine));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(test::accessibleName(button), "Quarantine");
  EXPECT_FALSE(composition->toolbar().action(ToolbarItem::Quarantine)->icon().isNull());
}

TEST_F(MenusAndToolbarTest, AStoredLayoutThatCannotBeReadGivesWhatItCan) {
  struct Case {
    plist::Value stored;
    QStringList shown;
  };
  const QStringList defaults = [] {
    QStringList names;
    for (const std::string& identifier :
         app::identifiersOf({app::defaultToolbarItems().begin(), app::defaultToolbarItems().end()})) {
      names << QString::fromStdString(identifier);
    }
    return names;
  }();
  // Four stored values: a list with one unknown name keeps the other two in order; an empty list
  // is a valid choice and gives an empty toolbar; a bare string is no list, and a list holding a
  // number is not a list of names, so both give the defaults.
  const std::vector<Case> cases{
      {plist::Value(plist::Array{plist::Value("Stop Item Identifier"), plist::Value("Print Item Identifier"),
                                 plist::Value("Space Item Identifier")}),
       {"Stop Item Identifier", "Space Item Identifier"}},
      {plist::Value(plist::Array{}), {}},
      {plist::Value("Stop Item Identifier"), defaults},
      {plist::Value(plist::Array{plist::Value("Stop Item Identifier"), plist::Value(std::int64_t{3})}), defaults},
  };
  for (const Case& c : cases) {
    prefs::UserDefaults domain(identifiers::kApp);
    domain.set(app::ToolbarLayout::kKey, c.stored);
    // synchronize returns an error if there is one, so an empty result means the value was stored
    // before the composition reads it.
    ASSERT_FALSE(domain.synchronize().has_value());
    // A new composition for each case, because the stored layout has to be read afresh.
    auto composition = compose();
    EXPECT_EQ(toolbarIdentifiers(*composition), c.shown);
  }
}

TEST_F(MenusAndToolbarTest, TheConsoleKeepsRoomAboveTheInfectedList) {
  auto composition = compose();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isVisible(); }));
  QSplitter* results = window.resultsSplitter();
  QWidget* console = results->widget(0);
  QWidget* infected = results->widget(1);
  // The sum of both panes leaves out the splitter's handle, so giving it all to one pane asks for
  // nothing impossible in total.
  const int total = results->sizes()[0] + results->sizes()[1];
  // Asks for no console at all; the splitter must stop at the pane's minimum instead of collapsing
  // it.
  results->setSizes({0, total});
  EXPECT_GE(results->sizes()[0], app::MainWindow::kConsoleExtraHeight);
  EXPECT_GE(console->height(), console->minimumSizeHint().height());
  // The same from the other side, so neither list nor console can be dragged out of sight.
  results->setSizes({total, 0});
  EXPECT_GE(results->sizes()[1], app::MainWindow::kInfectedListExtraHeight);
  EXPECT_GE(infected->height(), infected->minimumSizeHint().height());
}

TEST_F(MenusAndToolbarTest, ThePauseItemReadsContinueWhilePaused) {
  auto composition = compose();
  app::MainToolbar& toolbar = composition->toolbar();
  QAction* pause = toolbar.action(ToolbarItem::Pause);
  ASSERT_NE(pause, nullptr);
  QWidget* button = composition->window().toolbar()->widgetForAction(pause);
  // The state is made by hand and passed straight to the toolbar, so no scan has to run or be
  // paused.
  app::CommandContext context;
  context.startingUp = false;
  // Both flags are set, since being paused is a state within a scan: the item stays enabled and
  // offers to go on.
  context.scanning = context.paused = true;
  toolbar.revalidate(context);
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_EQ(pause->text(), "Continue");
  // The button has an accessible name of its own, which must change with the text or a screen
  // reader would announce the wrong action.
  EXPECT_EQ(test::accessibleName(button), "Continue");
  // Going back shows that the text follows the state each time and was not changed for good.
  context.paused = false;
  toolbar.revalidate(context);
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_EQ(test::accessibleName(button), "Pause");
}

TEST_F(MenusAndToolbarTest, DeleteInTheSourceListRemovesTheSelectedPlacesOnly) {
  auto composition = composeRunning();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isActiveWindow() || window.isVisible(); }));
  app::SourceListController& list = composition->controller().sources();
  list.addFilesToSourceListFromArray({dir_ / "a", dir_ / "b"});
  selectSourceRows(*composition, {0});
  // Delete in the console means nothing to the places.
  window.console()->setFocus();
  // The place stays selected while the key goes to the console, so only the focus keeps it from
  // being removed.
  QTest::keyClick(window.console(), Qt::Key_Delete);
  EXPECT_EQ(list.count(), 2u);
  window.sourceView()->setFocus();
  ASSERT_TRUE(test::spinUntil([&] { return window.sourceView()->hasFocus(); }));
  // The same key now removes the selected row 0, and b moves up into its place.
  QTest::keyClick(window.sourceView(), Qt::Key_Delete);
  EXPECT_EQ(list.pathsOfRows({0}), std::vector<std::string>{dir_ / "b"});
  EXPECT_EQ(list.count(), 1u);
}
