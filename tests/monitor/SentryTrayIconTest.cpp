// The tray icon offscreen: the status menu built from the monitor's table,
// each item named and enabled by the rule it is given, the watched folders,
// and the pictures drawn once per ink.
#include "monitor/qt/SentryTrayIcon.h"

#include "platform/base/StringTable.h"
#include "tests/support/QtEventLoop.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <set>

using namespace korvane;
using namespace korvane::monitor;

namespace {

// The handler's two functions read and write this fixture: a command may be used when it is in
// `enabled`, and running it adds it to `performed`. A test changes the set and then has the tray
// ask again, through aboutToShow or stateChanged.
struct Tray : ::testing::Test {
  Tray() {
    // Qt needs its application object before any widget or menu is created.
    test::qtApp();
    strings::setProgramTable("korvane-sentry");
    handler.perform = [this](SentryCommand command) { performed.push_back(command); };
    handler.enabled = [this](SentryCommand command) { return enabled.count(command) > 0; };
    tray = std::make_unique<SentryTrayIcon>(handler, [this](const std::string& folder) { opened = folder; });
  }

  // Looks through the menu's descendants first, which reaches items in submenus, then through its
  // own action list, since a menu can show actions that are not its children. Gives null when no
  // item has the name.
  QAction* action(const char* name) const {
    for (QAction* candidate : tray->menu()->findChildren<QAction*>()) {
      if (candidate->objectName() == QLatin1String(name)) return candidate;
    }
    for (QAction* candidate : tray->menu()->actions()) {
      if (candidate->objectName() == QLatin1String(name)) return candidate;
    }
    return nullptr;
  }

  CommandHandler handler;
  std::set<SentryCommand> enabled;
  std::vector<SentryCommand> performed;
  std::string opened;
  // Declared last and so destroyed first, while the handler and the sets its functions use still
  // exist.
  std::unique_ptr<SentryTrayIcon> tray;
};

}  // namespace

TEST_F(Tray, TheMenuHoldsThePartsItemsInOrderEachNamed) {
  QStringList names;
  for (QAction* item : tray->menu()->actions()) {
    if (item->isSeparator()) continue;
    names << item->objectName();
    // The visible text is also what assistive tools read out, so an item without one would have no
    // name there.
    EXPECT_FALSE(item->text().isEmpty()) << item->objectName().toStdString() << " has no accessible name";
  }
  EXPECT_EQ(names, (QStringList{"about", "foldersBeingWatchedItem", "addRemoveFolders", "launchKorvane", "updateDefs",
                                "startWatching", "stopWatching", "restartWatching", "showInfectionListWindow",
                                "showQuarantineWindow", "actionMenuItem", "openScanLog", "openKorvaneScanLog",
                                "openUpdateLog", "abortScans", "quit"}));
  EXPECT_FALSE(tray->menu()->accessibleName().isEmpty());
  QMenu* actions = action("actionMenuItem")->menu();
  ASSERT_NE(actions, nullptr);
  QStringList copies;
  for (QAction* item : actions->actions())
    if (!item->isSeparator()) copies << item->objectName();
  EXPECT_EQ(copies, (QStringList{"showInfectedPath", "revealInFinder", "quarantineFile", "deleteFile", "putBack",
                                 "removeSelectedFromInfectedList", "clearInfectedList", "selectAll", "copy"}));
}

TEST_F(Tray, ItemsAreEnabledByTheirRulesWhenTheMenuOpensAndRunTheirCommands) {
  // The set is still empty, so the rules must already have been applied when the menu was built.
  EXPECT_FALSE(action("stopWatching")->isEnabled());
  enabled = {SentryCommand::StopWatching, SentryCommand::ActionMenu, SentryCommand::ClearList};
  // Emitted by hand, which applies the rules as opening the menu would, without showing it.
  emit tray->menu()->aboutToShow();
  EXPECT_TRUE(action("stopWatching")->isEnabled());
  EXPECT_FALSE(action("startWatching")->isEnabled());
  EXPECT_TRUE(action("actionMenuItem")->isEnabled());
  enabled.clear();
  // The rules must also be applied again on a state change, without the menu being opened.
  tray->stateChanged();
  EXPECT_FALSE(action("stopWatching")->isEnabled());
  EXPECT_FALSE(action("clearInfectedList")->isEnabled()) << "the ACTION copy follows the rules too";

  // Both commands have to be enabled first, because triggering a disabled QAction does nothing.
  enabled = {SentryCommand::OpenKorvaneScanLog, SentryCommand::ClearList};
  tray->stateChanged();
  action("openKorvaneScanLog")->trigger();
  action("clearInfectedList")->trigger();
  EXPECT_EQ(performed, (std::vector<SentryCommand>{SentryCommand::OpenKorvaneScanLog, SentryCommand::ClearList}));
}

TEST_F(Tray, WatchedFoldersAreListedAndOpenAsBytes) {
  // The bytes e9 and ff do not form valid UTF-8 here, so a path turned into a QString and back
  // would come out changed. The item must hand over the original bytes, not its text.
  const std::string odd = "/home/u/caf\xe9 \xff";
  tray->setWatchedFolders({"/home/u/Downloads", odd});
  QMenu* folders = tray->menu()->findChild<QMenu*>(QStringLiteral("foldersBeingWatched"));
  ASSERT_NE(folders, nullptr);
  ASSERT_EQ(folders->actions().size(), 2);
  EXPECT_EQ(folders->actions()[0]->text(), QStringLiteral("/home/u/Downloads"));
  folders->actions()[1]->trigger();
  EXPECT_EQ(opened, odd);
  tray->setWatchedFolders({});
  // Read through the pointer found earlier: the same submenu is emptied, not replaced by another.
  EXPECT_TRUE(folders->actions().isEmpty());
}

TEST_F(Tray, PicturesAreDrawnOncePerInkAndAgainWhenThePaletteChanges) {
  qputenv("XDG_CURRENT_DESKTOP", "KDE");  // a panel that follows the colour scheme
  const std::vector<TrayPicture> pictures{TrayPicture::of(TrayPicture::Kind::Default),
                                          TrayPicture::of(TrayPicture::Kind::Watching),
                                          TrayPicture::of(TrayPicture::Kind::WatchingWithAlert),
                                          TrayPicture::animationFrame(0), TrayPicture::animationFrame(8)};
  // Three rounds of five pictures make fifteen calls, yet only one set may be drawn while the ink
  // stays the same.
  for (int round = 0; round < 3; ++round)
    for (const TrayPicture& picture : pictures) tray->showPicture(picture);
  EXPECT_EQ(tray->art().drawnSets(), 1u);

  // Every picture differs from the others and is one colour.
  std::set<qint64> keys;
  for (const TrayPicture& picture : pictures) {
    tray->showPicture(picture);
    const QImage image = tray->icon().icon().pixmap(TrayArt::kSize).toImage();
    // The cache key differs between icons with separate contents, so five pictures must give five
    // keys.
    keys.insert(tray->icon().icon().cacheKey());
    std::set<QRgb> colours;
    // Only fully opaque pixels are compared, because partly transparent edge pixels may not give
    // back the exact colour. The mask drops alpha, so both sides hold plain RGB.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y) & 0xffffff);
    EXPECT_EQ(colours, std::set<QRgb>{tray->ink().rgb() & 0xffffff});
  }
  EXPECT_EQ(keys.size(), pictures.size());

  const QColor before = tray->ink();
  const QPalette original = QApplication::palette();
  QPalette inverted = original;
  // Picks the background closest to the present ink: light ink gets a white window and dark ink a
  // black one, so the old ink would not stand out and has to change.
  inverted.setColor(QPalette::Window, before.lightness() > 128 ? Qt::white : Qt::black);
  QApplication::setPalette(inverted);
  // Lets events posted by the palette change be handled before the ink is read.
  QApplication::processEvents();
  EXPECT_NE(tray->ink(), before);
  EXPECT_EQ(tray->art().drawnSets(), 2u);
  // The application object is shared with other tests in the process, so its palette is put back.
  QApplication::setPalette(original);
}

TEST_F(Tray, TheToolTipSaysWhatTheMonitorDoes) {
  tray->showPicture(TrayPicture::of(TrayPicture::Kind::Default));
  EXPECT_EQ(tray->icon().toolTip().toStdString(), strings::text("SENTRY_NOT_WATCHING"));
  tray->showPicture(TrayPicture::of(TrayPicture::Kind::Watching));
  EXPECT_EQ(tray->icon().toolTip().toStdString(), strings::text("SENTRY_WATCHING"));
  tray->showPicture(TrayPicture::of(TrayPicture::Kind::WatchingWithAlert));
  EXPECT_EQ(tray->icon().toolTip().toStdString(), strings::text("SENTRY_WATCHING_FOUND"));
  // An animation frame does not tell which activity it belongs to, so the activity is set before
  // the frame is shown.
  tray->setActivity(Animation::Scanning);
  tray->showPicture(TrayPicture::animationFrame(3));
  EXPECT_EQ(tray->icon().toolTip().toStdString(), strings::text("SENTRY_SCANNING"));
}
