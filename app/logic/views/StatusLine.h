#pragma once
// The one-line status text under the main window's lists.
#include <string>

namespace korvane::app {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  virtual void setStatus(const std::string& text) = 0;
};

}  // namespace korvane::app
