// Saves pictures of the monitor's infected-items window and of its tray menu,
// with a few sample detections, rendered offscreen:
//
//   QT_QPA_PLATFORM=offscreen sentry_screenshots WINDOW.png MENU.png
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <cstdio>

#include "monitor/logic/detections/InfectedToolbar.h"
#include "monitor/qt/InfectedItemsWindow.h"
#include "monitor/qt/SentryTrayIcon.h"
#include "platform/base/StringTable.h"

using namespace korvane;
using namespace korvane::monitor;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: sentry_screenshots WINDOW.png MENU.png\n", stderr);
    return 2;
  }
  strings::setProgramTable("korvane-sentry");
  QApplication application(argc, argv);

  core::InfectedList list;
  list.addDetection("/home/ada/Downloads/invoice.pdf.exe", "Win.Trojan.Agent-1234");
  list.addDetection("/home/ada/Downloads/setup-crack.zip", "Win.Malware.Generic-9876");
  list.addDetection("/home/ada/Documents/macro.docm", "Doc.Downloader.Emotet-42");
  core::InfectedFileRecord moved = list.at(1);
  moved.originalFilePath = moved.filePath;
  moved.filePath = "/home/ada/.local/share/korvane/Quarantine/setup-crack.zip";
  moved.status = strings::text("QUARANTINED").empty() ? "Quarantined" : strings::text("QUARANTINED");
  list.update(1, moved);

  MenuState state;
  state.startingUp = false;
  state.watching = true;
  state.scanLogExists = state.updateLogExists = true;
  state.selection = {true, true, true, true, true, false};
  CommandHandler handler{[](SentryCommand) {}, [&state](SentryCommand c) { return SentryMenus::enabled(c, state); }};

  InfectedItemsWindow window(
      list, {handler, [&state](SentryCommand c) { return InfectedToolbar::enabled(c, state.selection); }, {}});
  window.resize(720, 300);
  window.showAndActivate();
  window.table()->selectRow(0);

  SentryTrayIcon tray(handler, {});
  tray.setWatchedFolders({"/home/ada/Downloads", "/home/ada/Documents"});
  tray.stateChanged();
  tray.menu()->popup(QPoint(0, 0));

  int status = 1;
  QTimer::singleShot(300, [&] {
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1])) &&
                       tray.menu()->grab().save(QString::fromLocal8Bit(argv[2]));
    status = saved ? 0 : 1;
    QCoreApplication::exit(status);
  });
  application.exec();
  return status;
}
