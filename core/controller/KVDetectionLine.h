#pragma once
// The engine's detection line, "<path>: <infection name> FOUND", split into
// the path and the infection name. The path is everything before the last
// colon, so a colon in a file name stays in the path.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

struct KVDetectionLine {
  std::string path;
  std::string infectionName;

  // None when the line is not of that form (no colon, no blank after it, no
  // closing " FOUND", or an empty path or name).
  static std::optional<KVDetectionLine> parse(std::string_view line);
};

}  // namespace korvane::core
