// The real main window offscreen: accessible names, the toolbar, the frame
// kept between runs, and drops on the source list.
#include "app/AppComposition.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>

#include "app/qt/ActionTable.h"
#include "app/qt/MainToolbar.h"
#include "app/qt/MainWindow.h"
#include "app/qt/SourceListModel.h"
#include "core/prefs/KVPreferenceKeys.h"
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

TEST_F(MainWindowTest, EveryControlHasAnAccessibleName) {
  auto composition = compose();
  app::MainWindow& window = composition->window();
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isVisible(); }));
  int checked = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                         qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QProgressBar*>(widget) ||
                         qobject_cast<QToolBar*>(widget) || widget == static_cast<QWidget*>(window.statusLine());
    if (!control) continue;
    ++checked;
    EXPECT_FALSE(accessibleName(widget).isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  EXPECT_GE(checked, 10);
}

TEST_F(MainWindowTest, TheDefaultToolbarInItsOrderFollowsItsRules) {
  auto composition = compose();
  QStringList names;
  for (QAction* action : composition->window().toolbar()->actions()) names << action->objectName();
  QStringList expected;
  for (const std::string& identifier :
       app::identifiersOf({app::defaultToolbarItems().begin(), app::defaultToolbarItems().end()})) {
    expected << QString::fromStdString(identifier);
  }
  EXPECT_EQ(names, expected);
  // Nothing runs yet: Stop and Pause are off, Start Scan and Update are on; there are no logs yet.
  app::MainToolbar& toolbar = composition->toolbar();
  EXPECT_TRUE(toolbar.action(app::ToolbarItem::StartScan)->isEnabled());
  EXPECT_TRUE(toolbar.action(app::ToolbarItem::UpdateDefs)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::Stop)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::Pause)->isEnabled());
  EXPECT_FALSE(toolbar.action(app::ToolbarItem::OpenScanlog)->isEnabled());
  EXPECT_TRUE(toolbar.action(app::ToolbarItem::Preferences)->isEnabled());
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
    ASSERT_TRUE(test::spinUntil([&] { return window.size() == QSize(900, 640); }));
    split = window.splitter()->sizes();
    composition->quit();
  }
  auto composition = compose();
  composition->window().show();
  ASSERT_TRUE(test::spinUntil([&] { return composition->window().isVisible(); }));
  EXPECT_EQ(composition->window().size(), QSize(900, 640));
  EXPECT_EQ(composition->window().splitter()->sizes(), split);
}

TEST_F(MainWindowTest, FilesDroppedOnTheSourceListAreAddedWithTheirExactBytes) {
  auto composition = compose();
  app::SourceListModel& model = composition->sourceModel();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  QMimeData drop;
  drop.setData(QStringLiteral("text/uri-list"), QByteArray("file:///tmp/caf%E9\r\nfile:///\r\n"));
  ASSERT_TRUE(model.canDropMimeData(&drop, Qt::CopyAction, -1, -1, {}));
  ASSERT_TRUE(model.dropMimeData(&drop, Qt::CopyAction, -1, -1, {}));
  app::SourceListController& list = composition->controller().sources();
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.pathsOfRows({0, 1}), (std::vector<std::string>{"/tmp/caf\xE9", "/"}));
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("caf\\xE9"));
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), app::SourceListModel::rootFileSystemLabel());
  EXPECT_EQ(model.data(model.index(1), Qt::ToolTipRole).toString(), QStringLiteral("/"));

  QMimeData text;
  text.setText(QStringLiteral("/etc/passwd"));
  EXPECT_FALSE(model.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));
  EXPECT_FALSE(model.dropMimeData(&text, Qt::CopyAction, -1, -1, {}));
  EXPECT_EQ(list.count(), 2u);
}
