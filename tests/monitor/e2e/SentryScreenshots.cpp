// Saves pictures of the monitor's infected-items window and of its tray menu,
// with a few sample detections, and a sheet of the tray's pictures on a light
// and a dark panel, rendered offscreen:
//
//   QT_QPA_PLATFORM=offscreen sentry_screenshots WINDOW.png MENU.png TRAY.png
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTimer>

#include <cstdio>

#include "monitor/logic/detections/InfectedToolbar.h"
#include "monitor/logic/status/PanelInk.h"
#include "monitor/qt/InfectedItemsWindow.h"
#include "monitor/qt/SentryTrayIcon.h"
#include "platform/base/StringTable.h"

using namespace korvane;
using namespace korvane::monitor;

namespace {

// Every picture at panel size, one row on a light panel and one on a dark one.
QImage traySheet() {
  // Each 24-pixel picture sits in a 32-pixel cell with 4 pixels free on every side.
  constexpr int kCell = 32;
  std::vector<TrayPicture> pictures{TrayPicture::of(TrayPicture::Kind::Default),
                                    TrayPicture::of(TrayPicture::Kind::Watching),
                                    TrayPicture::of(TrayPicture::Kind::WatchingWithAlert)};
  for (int frame = 0; frame < TrayPicture::kFrameCount; ++frame) pictures.push_back(TrayPicture::animationFrame(frame));
  // A new QImage holds undefined pixels. The two fillRect calls below, one per 32-pixel row, cover
  // its whole 64-pixel height before any picture is drawn.
  QImage sheet(static_cast<int>(pictures.size()) * kCell, 2 * kCell, QImage::Format_ARGB32);
  QPainter painter(&sheet);
  TrayArt art;
  int row = 0;
  for (const PanelShade shade : {PanelShade::Light, PanelShade::Dark}) {
    painter.fillRect(0, row * kCell, sheet.width(), kCell, shade == PanelShade::Light ? QColor(0xeeeeee) : QColor(0x2b2b2b));
    const QColor ink(QRgb(PanelInk::inkFor(shade)));
    for (std::size_t i = 0; i < pictures.size(); ++i)
      art.icon(pictures[i], ink).paint(&painter, QRect(static_cast<int>(i) * kCell + 4, row * kCell + 4, 24, 24));
    ++row;
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: sentry_screenshots WINDOW.png MENU.png TRAY.png\n", stderr);
    return 2;
  }
  // Comes before anything below asks for a text by key, as the "QUARANTINED" lookup does.
  strings::setProgramTable("korvane-sentry");
  QApplication application(argc, argv);

  core::InfectedList list;
  list.addDetection("/home/ada/Downloads/invoice.pdf.exe", "Win.Trojan.Agent-1234");
  list.addDetection("/home/ada/Downloads/setup-crack.zip", "Win.Malware.Generic-9876");
  list.addDetection("/home/ada/Documents/macro.docm", "Doc.Downloader.Emotet-42");
  // A copy of the second detection, the zip file; its changes reach the list only through
  // update(). The old path must be saved in originalFilePath before filePath is overwritten.
  core::InfectedFileRecord moved = list.at(1);
  moved.originalFilePath = moved.filePath;
  moved.filePath = "/home/ada/.local/share/korvane/Quarantine/setup-crack.zip";
  // A key without a text gives an empty string, so the status falls back to a plain word instead
  // of leaving its cell blank.
  moved.status = strings::text("QUARANTINED").empty() ? "Quarantined" : strings::text("QUARANTINED");
  list.update(1, moved);

  // The lambdas below hold this state by reference, so it is declared before the window and the
  // tray and outlives both.
  MenuState state;
  state.startingUp = false;
  state.watching = true;
  state.scanLogExists = state.updateLogExists = true;
  state.selection = {true, true, true, true, true, false};
  // Commands do nothing here; the second function answers which of them are enabled, so the menu
  // is drawn as it would be for this state.
  CommandHandler handler{[](SentryCommand) {}, [&state](SentryCommand c) { return SentryMenus::enabled(c, state); }};

  InfectedItemsWindow window(
      list, {handler, [&state](SentryCommand c) { return InfectedToolbar::enabled(c, state.selection); }, {}});
  window.resize(720, 300);
  window.showAndActivate();
  window.table()->selectRow(0);

  SentryTrayIcon tray(handler, {});
  tray.setWatchedFolders({"/home/ada/Downloads", "/home/ada/Documents"});
  tray.stateChanged();
  // popup() returns at once, where exec() would block before the timer below is set up.
  tray.menu()->popup(QPoint(0, 0));

  // Stays 1 unless all three pictures are saved; 2 is kept for wrong usage.
  int status = 1;
  // The delay gives the event loop time to lay out and paint the window and the menu before they
  // are grabbed. The saves are joined with &&, so the first that fails keeps the later pictures
  // from being written.
  QTimer::singleShot(300, [&] {
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1])) &&
                       tray.menu()->grab().save(QString::fromLocal8Bit(argv[2])) &&
                       traySheet().save(QString::fromLocal8Bit(argv[3]));
    status = saved ? 0 : 1;
    QCoreApplication::exit(status);
  });
  application.exec();
  return status;
}
