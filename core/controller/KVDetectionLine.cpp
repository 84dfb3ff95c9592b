/*
 * Leaves the splitting to detection::split and copies both parts into owned strings, so the result
 * outlives the line.
 */
#include "core/controller/KVDetectionLine.h"

#include "platform/base/DetectionLine.h"

namespace korvane::core {

std::optional<KVDetectionLine> KVDetectionLine::parse(std::string_view line) {
  const auto parts = detection::split(line);
  if (!parts) return std::nullopt;
  return KVDetectionLine{std::string(parts->path), std::string(parts->infectionName)};
}

}  // namespace korvane::core
