// korvane-latest: the status panel, or its rows as text (--print) or JSON (--json).
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/UserDefaults.h"
#include "widget/LatestPanel.h"
#include "widget/LogLocations.h"
#include "widget/StatusJson.h"
#include "widget/StatusRowsView.h"
#include "widget/TodayViewController.h"

#include <QApplication>
#include <cstdio>
#include <string_view>

using namespace korvane;

namespace {

// Panel stands until a mode option is read, so parse() also uses it to mean that no mode has been
// chosen yet.
enum class Mode { Panel, Print, Json, Help, Wrong };

struct Options {
  Mode mode = Mode::Panel;
  bool onTop = false;
};

// At most one mode option is accepted, while --on-top may stand before or after it: "--on-top
// --json" gives Json, but "--print --json" and even "--print --print" give Wrong.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) continue;  // Qt's own options (-platform, ...) are QApplication's
    Mode wanted = Mode::Wrong;
    if (argument == "--on-top") {
      options.onTop = true;
      continue;
    }
    if (argument == "--print") wanted = Mode::Print;
    if (argument == "--json") wanted = Mode::Json;
    if (argument == "--help") wanted = Mode::Help;
    if (wanted == Mode::Wrong || options.mode != Mode::Panel) return Options{Mode::Wrong, false};
    options.mode = wanted;
  }
  return options;
}

void write(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Runs without a QApplication. The view is declared before the controller that refers to it, so it
// is destroyed after it.
int writeRows(Mode mode) {
  widget::StatusRowsView view;
  widget::TodayViewController controller(view, widget::LogLocations::forThisUser(), prefs::DomainStore::shared(),
                                         nullptr);
  // The rows are read as soon as this returns, so the update must have filled the view by then.
  controller.widgetPerformUpdateWithCompletionHandler({});
  write(stdout, mode == Mode::Json ? widget::statusJson(view.rows()) : view.rows().printed());
  // Flushing here lets a failed write of buffered output still change the exit status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  systemlog::setProgramName("korvane-latest");
  // Must come before the USAGE lookups below.
  strings::setProgramTable("korvane-latest");

  const Options options = parse(argc, argv);
  switch (options.mode) {
    case Mode::Print:
    case Mode::Json: return writeRows(options.mode);
    case Mode::Help: write(stdout, strings::text("USAGE")); return 0;
    case Mode::Wrong: write(stderr, strings::text("USAGE")); return 2;
    case Mode::Panel: break;
  }

  // Built only for the panel, so the text modes need no display; it must exist before any widget
  // and outlive the panel.
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("korvane-latest"));
  widget::LatestPanel panel(widget::LogLocations::forThisUser(), prefs::DomainStore::shared());
  panel.setKeptOnTop(options.onTop);
  panel.show();
  return application.exec();
}
