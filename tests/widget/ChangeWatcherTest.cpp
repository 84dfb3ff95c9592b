#include "widget/ChangeWatcher.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace korvane;

namespace {

void appendLine(const std::string& path, const std::string& line) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  ASSERT_NE(file, nullptr);
  std::fputs((line + "\n").c_str(), file);
  std::fclose(file);
}

class ChangeWatcherTest : public ::testing::Test {
 protected:
  // Runs the event loop for a while, doing step every period.
  void runFor(int milliseconds, int period = 0, const std::function<void()>& step = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastStep = -period;
    while (clock.elapsed() < milliseconds) {
      if (step && clock.elapsed() - lastStep >= period) {
        step();
        lastStep = clock.elapsed();
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
  }

  // Runs the event loop until done, doing step every period meanwhile.
  bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000, int period = 0,
                 const std::function<void()>& step = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastStep = -period;
    while (!done() && clock.elapsed() < milliseconds) {
      if (step && clock.elapsed() - lastStep >= period) {
        step();
        lastStep = clock.elapsed();
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    return done();
  }

  test::TempDir dir;
  const std::string log = dir / "KorvaneSentry-scan.log";
  int argc = 1;
  char name[16] = "test";
  char* argv[2] = {name, nullptr};
  QCoreApplication application{argc, argv};
};

}  // namespace

TEST_F(ChangeWatcherTest, BusyLogIsReportedWhileItKeepsGrowing) {
  test::writeFile(log, "");
  widget::ChangeWatcher watcher({log});
  int changes = 0;
  QObject::connect(&watcher, &widget::ChangeWatcher::changed, [&] { ++changes; });
  // A monitor scanning steadily writes more often than the panel gathers changes.
  int written = 0;
  // The writes never pause while it waits: two reports show that it keeps up.
  EXPECT_TRUE(waitUntil([&] { return changes >= 2; }, 30000, 40,
                        [&] { appendLine(log, "/busy/" + std::to_string(++written) + ": OK"); }))
      << "the panel must keep up with a log that never pauses";
}

TEST_F(ChangeWatcherTest, RotatedLogAndItsSuccessorAreFollowed) {
  test::writeFile(log, "/old: OK\n");
  widget::ChangeWatcher watcher({log});
  int changes = 0;
  QObject::connect(&watcher, &widget::ChangeWatcher::changed, [&] { ++changes; });

  // Rotation: the log is renamed away, and the monitor starts a new one.
  ASSERT_EQ(std::rename(log.c_str(), (log + ".0").c_str()), 0);
  ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
  runFor(300);  // the rename's burst is over
  test::writeFile(log, "/new: OK\n");
  const int created = changes;
  ASSERT_TRUE(waitUntil([&] { return changes > created; }));

  // The new file is watched in its turn.
  runFor(300);
  const int before = changes;
  appendLine(log, "/newer: OK");
  EXPECT_TRUE(waitUntil([&] { return changes > before; }));
}
