#include "widget/StatusRows.h"

#include "widget/Utf8Text.h"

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
  // Log lines hold file names, which may hold terminal escapes.
  return utf8::withoutControls(out);
}

}  // namespace korvane::widget
