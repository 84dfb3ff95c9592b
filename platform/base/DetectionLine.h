#pragma once
// The engine's detection line, "<path>: <infection name> FOUND". The path is
// everything before the last colon, so a colon in a file name stays in the
// path; a file merely named "LOST+FOUND.txt" reported ": OK" is no detection.
#include <optional>
#include <string_view>

namespace korvane::detection {

struct LineParts {
  std::string_view path;
  std::string_view infectionName;
};

// None when the line is not of that form (no colon, no blank after it, no
// closing " FOUND", or an empty path or name).
std::optional<LineParts> split(std::string_view line);

}  // namespace korvane::detection
