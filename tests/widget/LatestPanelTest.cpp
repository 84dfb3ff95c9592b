/*
 * Builds the real panel over temporary XDG folders and checks what it shows, colours, hides and
 * logs. The fixture sets the environment first, so the log and preference files a test writes are
 * the ones the panel reads. Control then runs largely through files: a test changes one as another
 * program would and calls waitFor(), which processes Qt events until the panel has caught up.
 * Tests that listen to the system log swap in a sink of their own and put the old one back.
 */
#include "widget/LatestPanel.h"

#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/DomainStore.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace korvane;
using plist::Value;

namespace {

// Tests done() before the clock and once more at the end, so a condition that already holds
// returns at once and one met in the last round still counts. It may run many times and must have
// no side effects.
bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

// One solid red pixel is enough. Greys cannot match, as their channels are equal, and a pale edge
// pixel such as (200, 100, 100) is passed over too.
bool hasReddishPixels(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 90 && c.blue() < 90) return true;
    }
  }
  return false;
}

// The text a label shows, without the zero-width break opportunities.
std::string shownText(const QLabel* label) { return label->text().remove(QChar(0x200B)).toStdString(); }

// The wrapped text's height at the label's present width plus 14, so 48 gives 62; it is meaningful
// only once the layout has given the label its width.
int expectedRowHeight(const QLabel* label) {
  return static_cast<int>(std::ceil(static_cast<float>(label->heightForWidth(label->width()) + 14.0)));
}

// Member order matters: dir must exist before the variables that name it, and they must be set
// before the application starts. Destruction runs backwards, so the application goes first, then
// the environment, then the folder.
class LatestPanelTest : public ::testing::Test {
 protected:
  LatestPanelTest() { strings::setProgramTable("korvane-latest"); }

  // The panel holds the shared() store, so a change made here can reach it only through the file.
  void otherProgramSets(const std::vector<prefs::Change>& changes) {
    // A store of its own stands for the main application or the runner.
    ASSERT_EQ(prefs::DomainStore::atFolder(paths::preferencesFolder())->commit(identifiers::kApp, changes),
              std::nullopt);
  }

  test::TempDir dir;
  test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  test::ScopedEnv state{"XDG_STATE_HOME", dir / "state"};
  test::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  // QApplication keeps references to argc and argv, so they are members declared before it and
  // outlive it.
  int argc = 1;
  char name[16] = "test";
  char* argv[2] = {name, nullptr};
  QApplication application{argc, argv};
};

}  // namespace

TEST_F(LatestPanelTest, RowsColoursAndHiddenPartsFollowTheLogic) {
  paths::makeFolders(paths::logsFolder());
  const std::string monitorLog = paths::logsFolder() + "/KorvaneSentry-scan.log";
  test::writeFile(monitorLog, "/home/u/a.txt: OK\n/home/u/<b>b</b>.exe: Eicar-Test-Signature FOUND\n");
  otherProgramSets({{"ScheduledScanDays", Value(0)}});

  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  // grab() renders the panel, which also brings its layout up to date for the heights read below.
  ASSERT_FALSE(panel.grab().isNull());

  auto* update = panel.findChild<QLabel*>("latestUpdateLabel");
  auto* schedule = panel.findChild<QLabel*>("latestScheduleLabel");
  auto* scan = panel.findChild<QLabel*>("latestScanLabel");
  auto* scheduleButton = panel.findChild<QPushButton*>("scheduledScanLogButton");
  auto* line = panel.findChild<QFrame*>("scheduledScanPOSTdividingLine");
  auto* scheduleRow = panel.findChild<QWidget*>("scheduledScanRow");
  auto* scanRow = panel.findChild<QWidget*>("sentryScanRow");
  auto* space = panel.findChild<QWidget*>("preScheduledScanSpace");
  ASSERT_TRUE(update && schedule && scan && scheduleButton && line && scheduleRow && scanRow && space);

  EXPECT_EQ(update->text(), QStringLiteral("Definitions updated: never"));
  EXPECT_EQ(shownText(scan),
            "Latest monitor scans:\n/home/u/a.txt: OK\n/home/u/<b>b</b>.exe: Eicar-Test-Signature FOUND");
  // A screen reader reads the paths as written, without the break opportunities.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(scan);
  ASSERT_NE(spoken, nullptr);
  EXPECT_FALSE(spoken->text(QAccessible::Name).contains(QChar(0x200B)));
  EXPECT_TRUE(spoken->text(QAccessible::Name).contains(QStringLiteral("/home/u/a.txt: OK")));
  // Three lines of text, and no empty line below them.
  EXPECT_LT(scan->heightForWidth(scan->width()), 4 * scan->fontMetrics().lineSpacing());
  EXPECT_EQ(scan->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The palette alone does not prove what is painted, so the pixels are checked too, with the
  // update row as the counterpart that must not be red.
  EXPECT_TRUE(hasReddishPixels(scan->grab().toImage()));
  EXPECT_FALSE(hasReddishPixels(update->grab().toImage()));
  EXPECT_EQ(scanRow->height(), expectedRowHeight(scan));
  // No scan scheduled: the row, its log button and its dividing line are gone.
  EXPECT_FALSE(scheduleRow->isVisible());
  EXPECT_TRUE(scheduleButton->isHidden());
  EXPECT_TRUE(line->isHidden());
  EXPECT_FALSE(space->isVisible());

  // The main application schedules a scan: the panel notices the file change.
  otherProgramSets({{"ScheduledScanDays", Value(3)}});
  ASSERT_TRUE(waitFor([&] { return schedule->text() == QStringLiteral("The scheduled scan has not run yet"); }));
  // No further wait: by the time waitFor() sees the new text, the row, button, line and space must
  // be visible as well.
  EXPECT_TRUE(scheduleRow->isVisible());
  EXPECT_TRUE(scheduleButton->isVisible());
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(space->isVisible());
  EXPECT_GT(space->height(), 0);
  EXPECT_EQ(scheduleRow->height(), expectedRowHeight(schedule));

  // The file was replaced by rename; the next change is noticed as well.
  otherProgramSets({{"ScheduledScanDays", Value(0)}});
  ASSERT_TRUE(waitFor([&] { return !scheduleRow->isVisible(); }));
  EXPECT_TRUE(scheduleButton->isHidden());

  // The monitor logs five clean files: the detection scrolls out, the row turns back.
  test::writeFile(monitorLog, test::readFile(monitorLog) + "/1: OK\n/2: OK\n/3: OK\n/4: OK\n/5: OK\n");
  // The log now has seven lines with the detection second, so it leaves the panel only if at most
  // the last five are shown.
  ASSERT_TRUE(waitFor([&] { return !scan->text().contains(QStringLiteral("FOUND")); }));
  EXPECT_EQ(scan->palette().color(QPalette::WindowText), update->palette().color(QPalette::WindowText));
  EXPECT_FALSE(hasReddishPixels(scan->grab().toImage()));
  EXPECT_EQ(scanRow->height(), expectedRowHeight(scan));
}

TEST_F(LatestPanelTest, MissingLogBeepsAndSaysSo) {
  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  std::vector<std::string> logged;
  // setSink() hands back the previous sink, restored below because the new one writes to a local
  // vector. There is no wait: the message must be logged within click() itself.
  auto old = systemlog::setSink([&](std::string_view text) { logged.emplace_back(text); });
  panel.findChild<QPushButton*>("sentryScanLogButton")->click();
  systemlog::setSink(old);
  EXPECT_EQ(logged, std::vector<std::string>{"file " + paths::logsFolder() + "/KorvaneSentry-scan.log doesn't exist"});
}

TEST_F(LatestPanelTest, PinKeepsThePanelOnTop) {
  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  auto* pin = panel.findChild<QToolButton*>("pinButton");
  ASSERT_NE(pin, nullptr);
  pin->click();
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
  // Qt hides a window when its flags change, so the panel has to show itself again.
  EXPECT_TRUE(panel.isVisible());
  panel.setKeptOnTop(false);
  EXPECT_FALSE(pin->isChecked());
  EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(panel.isVisible());
}

TEST_F(LatestPanelTest, NoticesAMonitorLogThatAppearsAfterThePanelStarted) {
  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  auto* scan = panel.findChild<QLabel*>("latestScanLabel");
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(shownText(scan), "Latest monitor scans:");

  // Neither the state folder nor the log existed when the panel started.
  paths::makeFolders(paths::logsFolder());
  test::writeFile(paths::logsFolder() + "/KorvaneSentry-scan.log", "/first: OK\n");
  // The panel must pick up a log whose folder did not exist when it started, and then go on
  // following that file through the second write.
  ASSERT_TRUE(waitFor([&] { return shownText(scan) == "Latest monitor scans:\n/first: OK"; }));
  test::writeFile(paths::logsFolder() + "/KorvaneSentry-scan.log", "/first: OK\n/second: Eicar FOUND\n");
  ASSERT_TRUE(waitFor([&] { return scan->palette().color(QPalette::WindowText) == QColor(Qt::red); }));
}

TEST_F(LatestPanelTest, AnOpenerThatRefusesIsHeardWithoutBlocking) {
  paths::makeFolders(paths::logsFolder());
  const std::string monitorLog = paths::logsFolder() + "/KorvaneSentry-scan.log";
  test::writeFile(monitorLog, "/a: OK\n");
  // A fake xdg-open that refuses once the test lets it go (30 s at most).
  const std::string release = dir / "release";
  test::makeFolder(dir / "bin");
  test::writeFile(dir / "bin/xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + dir / "opened" + "'\ni=0; while [ ! -e '" + release +
                      "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 3\n",
                  0755);
  const char* path = std::getenv("PATH");
  // Put in front of the old PATH, so the fake wins over a real xdg-open while the script still
  // finds sleep. The new value is built in full before the variable changes, so path is still
  // valid when read.
  test::ScopedEnv onPath{"PATH", dir / "bin" + ":" + (path != nullptr ? path : "/usr/bin:/bin")};

  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  std::vector<std::string> logged;
  auto old = systemlog::setSink([&](std::string_view text) {
    if (text.find("open") != std::string_view::npos) logged.emplace_back(text);
  });
  panel.findChild<QPushButton*>("sentryScanLogButton")->click();
  EXPECT_TRUE(logged.empty());  // the click returned before the opener ended
  test::writeFile(release, "");
  const bool heard = waitFor([&] { return !logged.empty(); });
  // Restored before the ASSERT, which could otherwise leave the test with the sink still pointing
  // at a dead vector.
  systemlog::setSink(old);
  ASSERT_TRUE(heard);
  EXPECT_EQ(logged, std::vector<std::string>{"file " + monitorLog + " refused to open"});
  // The script wrote down its first argument, so this shows that the whole path arrived as one
  // argument.
  EXPECT_EQ(test::readFile(dir / "opened"), monitorLog + "\n");
}

TEST_F(LatestPanelTest, EveryButtonHasAnAccessibleName) {
  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.show();
  const auto buttons = panel.findChildren<QAbstractButton*>();
  // Guards the loop: with no buttons found it would pass without checking anything.
  ASSERT_GE(buttons.size(), 6);
  for (QAbstractButton* button : buttons) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
  }
  EXPECT_EQ(panel.findChild<QToolButton*>("closeButton")->accessibleName(), QStringLiteral("Close"));
}
