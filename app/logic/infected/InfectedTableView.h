#pragma once
// The infected table of the main window as the list's controller sees it:
// its selection and the clipboard. Rows are the infected list's own indices;
// the table maps them to the order it shows.
#include <string>

namespace korvane::app {

class InfectedTableView {
 public:
  virtual ~InfectedTableView() = default;
  virtual void clearInfectedSelection() = 0;
  virtual void putOnClipboard(const std::string& text) = 0;
};

}  // namespace korvane::app
