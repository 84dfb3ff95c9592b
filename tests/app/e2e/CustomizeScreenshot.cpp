// Saves a picture of the "Customize Toolbar" dialog over the main window, in
// a home folder of its own (the environment's XDG folders):
//
//   QT_QPA_PLATFORM=offscreen app_customize_screenshot OUT.png
#include <QApplication>
#include <QListWidget>

#include <cstdio>

#include "app/AppComposition.h"
#include "app/qt/MainWindow.h"
#include "app/qt/ToolbarCustomizeDialog.h"
#include "platform/base/StringTable.h"

using namespace korvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: app_customize_screenshot OUT.png\n", stderr);
    return 2;
  }
  strings::setProgramTable("korvane");
  QApplication application(argc, argv);
  app::AppComposition::Options options;
  options.buildNumber = 1;
  options.shortVersion = "0.1.0";
  app::AppComposition composition(options);
  composition.window().show();
  composition.customizeToolbar();
  auto* dialog = composition.window().findChild<app::ToolbarCustomizeDialog*>();
  if (dialog == nullptr) return 1;
  dialog->availableList()->setCurrentRow(0);
  dialog->toolbarList()->setCurrentRow(2);
  QCoreApplication::processEvents();
  return dialog->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
