// Saves a picture of the main window as a new user sees it once the engine
// has been found: run under a virtual X server with a private session bus,
// in a home folder of its own (the environment's XDG folders).
//
//   xvfb-run -a dbus-run-session -- app_window_screenshot OUT.png [--scan FOLDER] [PLACE...]
//   xvfb-run -a dbus-run-session -- app_window_screenshot --prefs PANE OUT.png
//
// The places given replace the source list. With --scan, FOLDER is scanned
// first (as if opened with the program) and the picture shows its result.
// With --prefs: the preferences window on the pane of that toolbar identifier
// ("Schedule Preferences").
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/AppComposition.h"
#include "app/qt/MainWindow.h"
#include "app/qt/preferences/PrefsWindow.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"

using namespace korvane;

namespace {

int preferencesPicture(app::AppComposition& composition, const std::string& pane, const QString& out) {
  composition.controller().openPrefs();
  composition.controller().prefs().changeView(pane);
  int status = 1;
  QTimer::singleShot(1500, [&] {
    status = composition.prefsWindow()->grab().save(out) ? 0 : 1;
    QCoreApplication::exit(status);
  });
  QApplication::exec();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool prefs = argc == 4 && std::string(argv[1]) == "--prefs";
  if (argc < 2 || (std::string(argv[1]) == "--prefs" && !prefs)) {
    std::fputs("usage: app_window_screenshot OUT.png [--scan FOLDER] [PLACE...]\n"
               "       app_window_screenshot --prefs PANE OUT.png\n", stderr);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[prefs ? 3 : 1]);
  std::string scanFolder;
  int firstPlace = 2;
  if (!prefs && argc > 3 && std::string(argv[2]) == "--scan") {
    scanFolder = argv[3];
    firstPlace = 4;
  }
  strings::setProgramTable("korvane");
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  app::AppComposition::Options options;
  options.buildNumber = 1;
  options.shortVersion = "0.1.0";
  app::AppComposition composition(options);
  composition.controller().utils().setPreference(plist::Value(1), core::keys::kBuildNumber);
  if (prefs) return preferencesPicture(composition, argv[2], out);
  if (argc > firstPlace) {
    app::SourceListController& list = composition.controller().sources();
    std::vector<std::size_t> all;
    for (std::size_t row = 0; row < list.count(); ++row) all.push_back(row);
    list.remove(all);
    list.addFilesToSourceListFromArray(std::vector<std::string>(argv + firstPlace, argv + argc));
  }
  composition.window().resize(960, 600);
  composition.launch({}, false);

  int status = 1;
  QTimer poll;
  int waited = 0;
  bool scanAsked = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    waited += 100;
    bool ready = composition.window().statusLine()->text().contains(QStringLiteral("ClamAV"));
    if (ready && !scanFolder.empty()) {
      if (!scanAsked) composition.controller().openFiles({scanFolder});
      scanAsked = true;
      ready = !composition.controller().scan().scanActive() && waited % 1000 == 0;
    }
    if (scanAsked && !ready && waited < 60000) return;
    if (!ready && waited < 30000) return;
    status = composition.window().grab().save(out) ? 0 : 1;
    QCoreApplication::exit(status);
  });
  poll.start(100);
  application.exec();
  return status;
}
