/*
 * Cuts a line at its last colon and its closing " FOUND"; both parts are views into line, whose
 * text must outlive them.
 */
#include "platform/base/DetectionLine.h"

namespace korvane::detection {

std::optional<LineParts> split(std::string_view line) {
  constexpr std::string_view kFound = " FOUND";
  const auto colon = line.find_last_of(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!line.ends_with(kFound)) return std::nullopt;
  if (colon + 1 >= line.size() || line[colon + 1] != ' ') return std::nullopt;
  const std::size_t nameStart = colon + 2;
  const std::size_t nameEnd = line.size() - kFound.size();
  // In "/a: FOUND" one blank serves both checks: nameStart is 4, nameEnd 3.
  if (nameEnd <= nameStart) return std::nullopt;
  return LineParts{line.substr(0, colon), line.substr(nameStart, nameEnd - nameStart)};
}

}  // namespace korvane::detection
