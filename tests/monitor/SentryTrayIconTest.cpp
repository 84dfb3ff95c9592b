#include "monitor/qt/SentryTrayIcon.h"

#include "monitor/logic/SentryState.h"
#include "platform/base/StringTable.h"
#include "tests/support/QtEventLoop.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;

namespace {

struct Tray : ::testing::Test {
  Tray() {
    test::qtApp();
    strings::setProgramTable("korvane-sentry");
    commands.quit = [this] { ++quits; };
    commands.scanning = [this] { return scanning; };
    commands.updating = [this] { return false; };
    commands.openFolder = [this](const std::string& folder) { opened = folder; };
  }

  QAction* action(const char* name) {
    QAction* found = tray->menu()->findChild<QAction*>(QString::fromLatin1(name));
    if (found == nullptr) {
      for (QAction* candidate : tray->menu()->actions()) {
        if (candidate->objectName() == QLatin1String(name)) found = candidate;
      }
    }
    return found;
  }

  SentryTrayIcon::Commands commands;
  std::unique_ptr<SentryTrayIcon> tray;
  SentryState state;
  bool scanning = false;
  int quits = 0;
  std::string opened;
};

const char* const kItems[] = {"startWatching", "stopWatching", "restartWatching", "addRemoveFolders",
                              "updateDefs",    "abortScans",   "launchKorvane",   "quit"};

}  // namespace

TEST_F(Tray, EveryItemIsNamedAndOnlyQuitWorksWhileStartingUp) {
  tray = std::make_unique<SentryTrayIcon>(commands);
  for (const char* name : kItems) {
    QAction* item = action(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_FALSE(item->text().isEmpty()) << name << " has no text, so no accessible name";
    EXPECT_EQ(item->isEnabled(), std::string(name) == "quit") << name;
  }
  EXPECT_FALSE(tray->menu()->accessibleName().isEmpty());
  action("quit")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(Tray, ItemsFollowTheMonitorsState) {
  tray = std::make_unique<SentryTrayIcon>(commands);
  state.startingUp = false;
  state.watching = true;
  tray->follow(state);
  EXPECT_FALSE(action("startWatching")->isEnabled());
  EXPECT_TRUE(action("stopWatching")->isEnabled());
  EXPECT_FALSE(action("abortScans")->isEnabled());
  EXPECT_TRUE(action("updateDefs")->isEnabled());

  scanning = true;
  tray->stateChanged();
  EXPECT_TRUE(action("abortScans")->isEnabled());
  EXPECT_FALSE(action("updateDefs")->isEnabled());

  state.watching = false;
  tray->stateChanged();
  EXPECT_TRUE(action("startWatching")->isEnabled());
  EXPECT_FALSE(action("restartWatching")->isEnabled());
}

TEST_F(Tray, WatchedFoldersAreListedAndOpenAsBytes) {
  tray = std::make_unique<SentryTrayIcon>(commands);
  const std::string odd = "/home/u/caf\xe9 \xff";
  tray->setWatchedFolders({"/home/u/Downloads", odd});
  QMenu* folders = tray->menu()->findChild<QMenu*>(QStringLiteral("foldersBeingWatched"));
  ASSERT_NE(folders, nullptr);
  ASSERT_EQ(folders->actions().size(), 2);
  EXPECT_EQ(folders->actions()[0]->text(), QStringLiteral("/home/u/Downloads"));
  folders->actions()[1]->trigger();
  EXPECT_EQ(opened, odd);
  tray->setWatchedFolders({});
  EXPECT_TRUE(folders->actions().isEmpty());
  EXPECT_FALSE(folders->isEnabled());
}
