#pragma once
// The source list's table as its controller drives it.
#include <cstddef>
#include <vector>

namespace korvane::app {

class SourceTableView {
 public:
  virtual ~SourceTableView() = default;
  virtual void reloadSourceTable() = 0;
  virtual void selectSourceRows(const std::vector<std::size_t>& rows) = 0;
  virtual void setRemoveButtonEnabled(bool enabled) = 0;
};

}  // namespace korvane::app
