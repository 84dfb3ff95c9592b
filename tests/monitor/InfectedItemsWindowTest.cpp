// The infected-items window offscreen, wired as the program wires it: the
// real delegate over a scripted core, its command router, and the window on
// the delegate's infected list. What a keyboard user does: Ctrl+A, Ctrl+C,
// Ctrl+W, the toolbar following the selection, the context menu.
#include "monitor/qt/InfectedItemsWindow.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "monitor/logic/status/SentryCommandRouter.h"
#include "monitor/qt/FloatingPathWindow.h"
#include "platform/base/StringTable.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

// Wires delegate, router and window in the order in which each needs the one before. Commands go
// from the window through the router to the delegate, and the resulting rows come back through the
// delegate's list and its view.
struct Window : ::testing::Test {
  Window() {
    // Qt needs the application object before any widget is made.
    test::qtApp();
    strings::setProgramTable("korvane-sentry");
    test::makeFolder(temp / "w");
    test::makeFolder(temp / "Quarantine");
    sentry = std::make_unique<KorvaneSentry_AppDelegate>(
        SentryPorts{loop,
                    status,
                    alerts,
                    distributed,
                    workspace,
                    feedback,
                    program,
                    {temp.path(), "tester", temp / "private", 200ms}},
        [this](core::KVUtilsDelegate&) {
          auto scripted = std::make_unique<test::ScriptedCore>();
          // The delegate is handed the core, so this raw pointer is good only while the delegate
          // keeps it.
          core = scripted.get();
          core->quarantine = temp / "Quarantine";
          core->prefs[core::keys::kQuarantineFolder] = plist::Value(temp / "Quarantine");
          core->prefs[core::keys::kSentryFolderArray] = plist::Array{
              plist::Dictionary{{"pathName", temp / "w"}, {"WatchSubdirs", true}}};
          return scripted;
        });
    router = std::make_unique<SentryCommandRouter>(*sentry, feedback, [] {});
    // Both lambdas look router up when called, so it must stay in place for as long as the window
    // can send commands.
    CommandHandler handler{[this](SentryCommand c) { router->perform(c); },
                           [this](SentryCommand c) { return router->menuItemEnabled(c); }};
    window = std::make_unique<InfectedItemsWindow>(
        sentry->detections().list(),
        InfectedItemsWindow::Handlers{handler, [this](SentryCommand c) { return router->toolbarItemEnabled(c); },
                                      [this] { ++keyboardQuits; }});
    sentry->detections().setView(window.get());
  }
  // The window is destroyed before the delegate, which would be left with a view that no longer
  // exists.
  ~Window() override { sentry->detections().setView(nullptr); }

  // Writes a real file, since the quarantine commands move it on disk, and reports it straight to
  // the delegate without a scan.
  std::string detect(const std::string& name) {
    const std::string path = temp / ("w/" + name);
    test::writeFile(path, "infected");
    sentry->infectionFound("Korvane.Test", path);
    return path;
  }

  // Past start-up: the menus' rules disable everything before.
  void launch() {
    // Reports the launch and a clamd that is already running, then lets the loop run whatever
    // those calls posted.
    sentry->applicationDidFinishLaunching();
    sentry->clamdAlreadyRunning();
    loop.runPending();
  }

  void open() {
    // Launches only if that has not happened yet, so a test may call launch() itself first.
    if (sentry->state().startingUp) launch();
    sentry->detections().showInfectionListWindow();
    // Activated explicitly, because keyboard focus and the Action submenu depend on the window
    // being the active one.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // The moves run on the monitor's worker; the rows change once they end.
  bool movesEnded() {
    return loop.runUntil([&] { return !sentry->detections().actions().movesPending(); });
  }

  QAction* toolbarItem(const char* identifier) const {
    return window->toolbar()->findChild<QAction*>(QString::fromLatin1(identifier));
  }
  // Searches only the menu's own entries, not those of a submenu, and gives null for an unknown
  // name.
  QAction* menuItem(const char* name) const {
    for (QAction* action : window->contextMenu()->actions())
      if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedNotifications distributed;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  test::ScriptedCore* core = nullptr;
  std::unique_ptr<KorvaneSentry_AppDelegate> sentry;
  std::unique_ptr<SentryCommandRouter> router;
  std::unique_ptr<InfectedItemsWindow> window;
  // Ctrl+Q only raises this count, so the key can be tested without ending the test program.
  int keyboardQuits = 0;
};

}  // namespace

TEST_F(Window, EveryControlHasAnAccessibleNameAndTheToolbarHoldsItsFourItems) {
  EXPECT_FALSE(window->accessibleName().isEmpty());
  EXPECT_FALSE(window->windowTitle().isEmpty());
  EXPECT_FALSE(window->table()->accessibleName().isEmpty());
  EXPECT_FALSE(window->toolbar()->accessibleName().isEmpty());
  QStringList items;
  for (QAction* action : window->toolbar()->actions()) {
    items << action->objectName();
    EXPECT_FALSE(action->text().isEmpty());
    EXPECT_FALSE(action->toolTip().isEmpty());
    EXPECT_FALSE(action->icon().isNull());
  }
  // Comparing whole lists also fixes the order and rules out a fifth item or a separator.
  EXPECT_EQ(items, (QStringList{"ViewInFinder Item Identifier", "Quarantine Item Identifier", "Delete Item Identifier",
                                "Clear List Item Identifier"}));
  for (QAction* action : window->contextMenu()->actions()) {
    if (!action->isSeparator()) {
      EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
    }
  }
  EXPECT_FALSE(window->toolbar()->isMovable());
  EXPECT_EQ(window->model().headerData(0, Qt::Horizontal).toString().toStdString(), strings::text("FILE_NAME"));
}

TEST_F(Window, TheToolbarFollowsTheSelectionAndTheRowsStatus) {
  open();
  for (const char* item : {"ViewInFinder Item Identifier", "Quarantine Item Identifier", "Delete Item Identifier",
                           "Clear List Item Identifier"})
    EXPECT_FALSE(toolbarItem(item)->isEnabled()) << item;
  const std::string path = detect("a.exe");
  // The window is already open when the detection arrives, so the row is waited for in Qt's event
  // loop.
  ASSERT_TRUE(test::spinUntil([&] { return window->model().rowCount() == 1; }));
  // Clearing needs only a row in the list, while quarantining needs a selected one.
  EXPECT_TRUE(toolbarItem("Clear List Item Identifier")->isEnabled());
  EXPECT_FALSE(toolbarItem("Quarantine Item Identifier")->isEnabled());

  window->table()->selectRow(0);
  EXPECT_TRUE(toolbarItem("ViewInFinder Item Identifier")->isEnabled());
  EXPECT_TRUE(toolbarItem("Quarantine Item Identifier")->isEnabled());
  toolbarItem("Quarantine Item Identifier")->trigger();
  ASSERT_TRUE(movesEnded());
  // Row 0 is still the same detection, but its path has followed the file into the quarantine
  // folder.
  EXPECT_EQ(sentry->detections().list().at(0).filePath, temp / "Quarantine/a.exe");
  EXPECT_EQ(window->model().data(window->model().index(0, 2)).toString(), QStringLiteral("Quarantined"));
  EXPECT_FALSE(toolbarItem("Quarantine Item Identifier")->isEnabled()) << "the selection was cleared";

  // Selecting the row again separates two reasons for a disabled item: just now nothing was
  // selected, and from here on only the row's status can be the cause.
  window->table()->selectRow(0);
  EXPECT_FALSE(toolbarItem("Quarantine Item Identifier")->isEnabled()) << "already quarantined";
  // Emitted by hand so that the entries are brought up to date without opening the menu.
  emit window->contextMenu()->aboutToShow();
  EXPECT_TRUE(menuItem("putBack")->isEnabled());
  menuItem("putBack")->trigger();
  ASSERT_TRUE(movesEnded());
  // Read at the original path: putting back returned the file, contents included, to where it was
  // detected.
  EXPECT_EQ(test::readFile(path), "infected");

  toolbarItem("Clear List Item Identifier")->trigger();
  EXPECT_EQ(window->model().rowCount(), 0);
  EXPECT_FALSE(toolbarItem("Clear List Item Identifier")->isEnabled());
}

TEST_F(Window, CtrlASelectsEveryRowCtrlCCopiesThemAndCtrlWCloses) {
  const std::string first = detect("one.exe");
  const std::string second = detect("two.exe");
  open();
  ASSERT_EQ(window->model().rowCount(), 2);
  EXPECT_TRUE(window->table()->hasFocus());

  QTest::keyClick(window->table(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window->selectedRows(), (std::vector<std::size_t>{0, 1}));
  // The copy is a header line and then one line a row, with tabs between the three columns. The
  // status is still empty, so each row ends in a tab.
  QTest::keyClick(window->table(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "File Name\tInfection\tStatus\n" + first + "\tKorvane.Test\t\n" + second + "\tKorvane.Test\t\n");

  // Pressed before Ctrl+W, which hides the window that receives the keys.
  QTest::keyClick(window->table(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(keyboardQuits, 1);
  QTest::keyClick(window->table(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, ShowPathShowsTheWholePathBesideTheRowAndListChangesHideIt) {
  detect("a.exe");
  const std::string deep = detect("a-file-with-a-rather-long-name-that-needs-to-wrap-somewhere.exe");
  open();
  // Row 1 is the second detection, the one with the long name.
  window->table()->selectRow(1);
  emit window->contextMenu()->aboutToShow();
  ASSERT_TRUE(menuItem("showInfectedPath")->isEnabled());
  menuItem("showInfectedPath")->trigger();
  FloatingPathWindow* floating = window->floatingPath();
  ASSERT_TRUE(floating->isVisible());
  EXPECT_EQ(floating->path().toStdString(), deep);
  // The width is fixed whatever the length of the path, so a long name cannot widen the window.
  EXPECT_EQ(floating->width(), FloatingPathWindow::kWidth);
  const QRect cell = window->table()->visualRect(window->model().index(1, 1));
  // The cell's rectangle is in viewport coordinates and the floating window's position in screen
  // coordinates, so the corner is mapped before they are compared.
  EXPECT_GE(floating->x(), window->table()->viewport()->mapToGlobal(cell.topRight()).x());

  // This removes the very row whose path is showing, so a window left open would name an item no
  // longer in the list.
  menuItem("removeSelectedFromInfectedList")->trigger();
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(window->model().rowCount(), 1);
}

TEST_F(Window, TheActionSubmenuIsEnabledOnlyWhileTheWindowIsTheKeyWindow) {
  EXPECT_FALSE(router->menuItemEnabled(SentryCommand::ActionMenu)) << "starting up";
  launch();
  // Start-up is over but the window has not been shown, so this refusal has a different cause from
  // the one above.
  EXPECT_FALSE(router->menuItemEnabled(SentryCommand::ActionMenu));
  open();
  EXPECT_TRUE(router->menuItemEnabled(SentryCommand::ActionMenu));
  window->close();
  EXPECT_FALSE(router->menuItemEnabled(SentryCommand::ActionMenu));
}

TEST_F(Window, TheMenuKeyOpensTheContextMenuWithEveryCommand) {
  detect("a.exe");
  open();
  window->table()->selectRow(0);
  // Made by hand with the Keyboard reason, giving one point twice: in the viewport's coordinates
  // and in the screen's.
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            window->table()->viewport()->mapToGlobal(QPoint(5, 5)));
  // Sent to the viewport, the widget inside a scroll area that receives such events.
  QApplication::sendEvent(window->table()->viewport(), &menuKey);
  ASSERT_TRUE(test::spinUntil([&] { return window->contextMenu()->isVisible(); }));
  // The menu really opens here, and Qt emits aboutToShow itself as it does, so no test code has to
  // refresh the entries.
  EXPECT_TRUE(menuItem("revealInFinder")->isEnabled());
  EXPECT_TRUE(menuItem("quarantineFile")->isEnabled());
  EXPECT_TRUE(menuItem("deleteFile")->isEnabled());
  // The file was never quarantined, so there is nothing to put back.
  EXPECT_FALSE(menuItem("putBack")->isEnabled());
  // Closed so that no popup is still open when the fixture destroys the window.
  window->contextMenu()->close();
}
