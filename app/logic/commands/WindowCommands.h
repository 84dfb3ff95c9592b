#pragma once
// What the commands need of the main window beyond its lists and console:
// the source list's add panel and the small window that shows a full path.
#include <cstddef>
#include <string>

namespace korvane::app {

// Who issued a command: a control of the window, with the Alt key's state at that moment.
struct CommandSender {
  bool altHeld = false;
};

class WindowCommands {
 public:
  enum class PathList { Sources, Infected };

  virtual ~WindowCommands() = default;
  virtual void showAddPanel() = 0;
  // Shows path beside the row of that list, closing one shown before.
  virtual void showFloatingPath(PathList list, std::size_t row, const std::string& path) = 0;
  virtual void hideFloatingPath() = 0;
  // Shows the Quarantine window (the held items of the quarantine folder).
  virtual void showQuarantine() = 0;
};

}  // namespace korvane::app
