#include "app/logic/startup/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/base/StringTable.h"

namespace korvane::app {
namespace {

// Qt's options for every application (QGuiApplication, QApplication, xcb),
// which Qt takes out of the arguments itself; the first ones take a value.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "style",    "stylesheet",         "session",       "display", "geometry"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb",  "sync",        "qmljsdebugger"};

// "-platform", "--platform" and "-platform=offscreen" all name "platform".
std::string_view qtOptionName(std::string_view argument) {
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  return argument.substr(0, argument.find('='));
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

CommandLine CommandLine::read(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") break;  // the rest are paths, whatever they begin with
    if (argument.size() < 2 || argument.front() != '-') continue;
    if (argument == "--help" || argument == "-h") {
      line.action = Action::Help;
      return line;
    }
    if (argument == "--version") {
      if (line.action == Action::Run) line.action = Action::Version;
      continue;
    }
    const std::string_view name = qtOptionName(argument);
    if (among(kQtFlags, name)) continue;
    if (among(kQtOptionsWithValue, name)) {
      if (argument.find('=') == std::string_view::npos) ++i;  // its value follows
      continue;
    }
    if (line.action != Action::Error) {
      line.action = Action::Error;
      line.error = strings::format("UNKNOWN_OPTION", {std::string(argument)});
    }
  }
  return line;
}

}  // namespace korvane::app
