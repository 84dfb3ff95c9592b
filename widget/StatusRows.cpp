#include "widget/StatusRows.h"

namespace korvane::widget {
namespace {
void appendRow(std::string& out, const std::string& row) {
  out += row;
  if (row.empty() || row.back() != '\n') out += '\n';
}
}  // namespace

std::string StatusRows::printed() const {
  std::string out;
  appendRow(out, defs);
  if (schedule) appendRow(out, *schedule);
  appendRow(out, monitor);
  return out;
}

}  // namespace korvane::widget
