// The main window, as a user meets it. Goals: on screen and answering within
// 300 ms of the start (the engine check may still run); with 5,000 places in
// the source list, adding places and scrolling never take a frame over 16 ms.
// Each figure is the worst of many frames in this process, with the median and
// the 95th percentile beside it (a loaded machine makes single frames slow).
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

// One frame as the user sees it: the change, what the view then does in the event loop
// (delayed layouts, paint events), and the paint of the list.
template <typename Change>
double frameMilliseconds(QAbstractItemView& view, Change change) {
  QElapsedTimer frame;
  frame.start();
  change();
  QCoreApplication::processEvents();
  view.viewport()->repaint();
  return static_cast<double>(frame.nsecsElapsed()) / 1e6;
}

struct Frames {
  std::vector<double> milliseconds;
  double at(double fraction) {
    std::sort(milliseconds.begin(), milliseconds.end());
    if (milliseconds.empty()) return 0;
    return milliseconds[static_cast<std::size_t>(fraction * static_cast<double>(milliseconds.size() - 1))];
  }
};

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
  Frames adds;
  Frames scrolls;
  {
    app::AppComposition composition(options);
    composition.launch({}, false);
    start = millisecondsUntilAnswering(clock, composition.window());

    app::SourceListController& list = composition.controller().sources();
    QListView* view = composition.window().sourceView();
    list.addFilesToSourceListFromArray(places(5000, home.path()));
    QCoreApplication::processEvents();
    for (int round = 0; round < 100; ++round) {
      adds.milliseconds.push_back(frameMilliseconds(*view, [&] {
        list.addFilesToSourceListFromArray({home / ("extra-" + std::to_string(round))});
      }));
    }
    QScrollBar* bar = view->verticalScrollBar();
    for (int value = bar->minimum(); value <= bar->maximum(); value += std::max(1, bar->pageStep() / 4)) {
      scrolls.milliseconds.push_back(frameMilliseconds(*view, [&] { bar->setValue(value); }));
    }
  }
  std::printf("window on screen and answering: %.1f ms (goal 300)\n", start);
  std::printf("adding one place to 5,000: worst frame %.2f ms (goal 16), median %.2f, 95th %.2f\n", adds.at(1),
              adds.at(0.5), adds.at(0.95));
  std::printf("scrolling 5,000 places: worst frame %.2f ms (goal 16), median %.2f, 95th %.2f\n", scrolls.at(1),
              scrolls.at(0.5), scrolls.at(0.95));
  return 0;
}
