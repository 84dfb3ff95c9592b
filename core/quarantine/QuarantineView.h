#pragma once
// What the Quarantine window's rules need from the window.
#include <optional>
#include <string>
#include <vector>

#include "core/quarantine/QuarantineRows.h"

namespace korvane::core {

class QuarantineView {
 public:
  virtual ~QuarantineView() = default;
  // The rows changed (after every listing and every check).
  virtual void showRows(const std::vector<QuarantineRow>& rows) = 0;
  // Asks for a folder; none when the user cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
  // The window's status line: what the last action did.
  virtual void showMessage(const std::string& text) = 0;
  virtual void reveal(const std::vector<std::string>& paths) = 0;
  virtual void copyText(const std::string& text) = 0;
  virtual void beep() = 0;
};

}  // namespace korvane::core
