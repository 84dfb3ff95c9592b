// The main window, as a user meets it. Goals: on screen and answering within
// 300 ms of the start (the engine check may still run); with 5,000 places in
// the source list, adding places and scrolling never take a frame over 16 ms.
// Each figure is the worst of several runs in this process.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/AppComposition.h"
#include "app/qt/MainWindow.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace korvane;

namespace {

// Until the window is exposed and a posted event has come back through the loop.
double millisecondsUntilAnswering(QElapsedTimer& clock, app::MainWindow& window) {
  window.show();
  while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  bool answered = false;
  QMetaObject::invokeMethod(
      &window, [&] { answered = true; }, Qt::QueuedConnection);
  while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

std::vector<std::string> places(int count, const std::string& root) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(root + "/project-" + std::to_string(i) + "/report.pdf");
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", home / "config");
  test::ScopedEnv state("XDG_STATE_HOME", home / "state");
  test::ScopedEnv data("XDG_DATA_HOME", home / "data");
  strings::setProgramTable("korvane");

  QElapsedTimer clock;
  clock.start();
  QApplication application(argc, argv);
  app::AppComposition::Options options;
  options.buildNumber = 1;
  options.shortVersion = "0.1.0";
  double start = 0;
  double worstAdd = 0;
  double worstScroll = 0;
  {
    app::AppComposition composition(options);
    composition.launch({}, false);
    start = millisecondsUntilAnswering(clock, composition.window());

    app::SourceListController& list = composition.controller().sources();
    QListView* view = composition.window().sourceView();
    list.addFilesToSourceListFromArray(places(5000, home.path()));
    QCoreApplication::processEvents();
    for (int round = 0; round < 20; ++round) {
      QElapsedTimer frame;
      frame.start();
      list.addFilesToSourceListFromArray({home / ("extra-" + std::to_string(round))});
      view->viewport()->repaint();
      worstAdd = std::max(worstAdd, static_cast<double>(frame.nsecsElapsed()) / 1e6);
    }
    QScrollBar* bar = view->verticalScrollBar();
    for (int value = bar->minimum(); value <= bar->maximum(); value += std::max(1, bar->pageStep() / 4)) {
      QElapsedTimer frame;
      frame.start();
      bar->setValue(value);
      view->viewport()->repaint();
      worstScroll = std::max(worstScroll, static_cast<double>(frame.nsecsElapsed()) / 1e6);
    }
  }
  std::printf("window on screen and answering: %.1f ms (goal 300)\n", start);
  std::printf("adding one place to 5,000, worst frame: %.2f ms (goal 16; includes the commit to disk)\n", worstAdd);
  std::printf("scrolling 5,000 places, worst frame: %.2f ms (goal 16)\n", worstScroll);
  return 0;
}
