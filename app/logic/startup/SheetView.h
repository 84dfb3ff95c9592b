#pragma once
// Sheets: alerts shown window-modal on the main window, each under a tag that
// the end-of-sheet handler dispatches on. Results: 1 for the default button,
// 0 for the alternate, -1 for the other.
#include <functional>
#include <optional>
#include <string>

namespace korvane::app {

struct Sheet {
  std::string tag;
  std::string message;
  std::string informativeText;
  std::string defaultButton;
  std::optional<std::string> alternateButton;
  std::optional<std::string> otherButton;
};

class SheetView {
 public:
  using Answer = std::function<void(int result)>;
  virtual ~SheetView() = default;
  // Shows the sheet and returns at once; answer runs once, with the result.
  virtual void beginSheet(const Sheet& sheet, Answer answer) = 0;
};

}  // namespace korvane::app
