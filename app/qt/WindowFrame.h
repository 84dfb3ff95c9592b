#pragma once
// The main window's size, position and split, kept in the main application's
// preferences between runs. A stored value of the wrong kind is ignored.
namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class MainWindow;

class WindowFrame {
 public:
  static constexpr const char* kGeometryKey = "MainWindowGeometry";
  static constexpr const char* kSplitKey = "MainWindowSplit";
  static constexpr const char* kResultsSplitKey = "MainWindowResultsSplit";  // console above infected list

  static void restore(MainWindow& window, core::KVUtils& utils);
  // Sets the values; the caller's next commit stores them.
  static void remember(const MainWindow& window, core::KVUtils& utils);
};

}  // namespace korvane::app
