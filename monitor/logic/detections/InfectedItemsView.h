#pragma once
// The infected-items window as the monitor's logic sees it. The Qt window
// implements it; tests script it.
#include <cstddef>
#include <string>
#include <vector>

namespace korvane::monitor {

class InfectedItemsView {
 public:
  virtual ~InfectedItemsView() = default;
  // Brings the monitor and the window to the front as the key window.
  virtual void showAndActivate() = 0;
  virtual bool isKeyWindow() const = 0;
  // The selected list rows, in selection order.
  virtual std::vector<std::size_t> selectedRows() const = 0;
  virtual void clearSelection() = 0;
  virtual void selectAll() = 0;
  // The floating window with the full path of the first selected row.
  virtual void showFloatingPath(std::size_t row, const std::string& path) = 0;
  virtual void hideFloatingPath() = 0;
  // Puts text on the clipboard; false when that failed.
  virtual bool putOnClipboard(const std::string& text) = 0;
};

}  // namespace korvane::monitor
