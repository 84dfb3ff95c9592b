// 10,000 detections (a fifth of them twice) listed in a shown table: the
// infected list, its Qt model and a QTableView, offscreen, the events
// processed after every detection as the main loop would. Goal: well under
// a second. (Announced one row at a time, each row cost a repaint of a few
// milliseconds: about 40 s for the 10,000.)
#include <QApplication>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/InfectedTableModel.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  constexpr int kCount = 10'000;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  core::InfectedList list;
  desktop::InfectedTableModel model(list, desktop::InfectedTableModel::FileColumn::Path);
  QTableView view;
  view.setModel(&model);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();

  const auto start = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    const std::string path = "/home/user/Downloads/sub" + std::to_string(i % 100) + "/file " + std::to_string(i) +
                             ".bin";
    list.addDetection(path, "Korvane.Bench.Signature");
    if (i % 5 == 0) list.addDetection(path, "Korvane.Bench.Signature");
    QApplication::processEvents();
  }
  // The last rows wait for the model's next showing (at most 33 ms).
  while (model.rowCount() < kCount) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  view.scrollToBottom();
  QApplication::processEvents();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf("%d detections in a shown table: %.3f s (%d rows)\n", kCount, seconds, model.rowCount());
  const bool met = seconds < 1.0 && model.rowCount() == kCount;
  std::printf("goal (under 1 s): %s\n", met ? "met" : "NOT met");
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
