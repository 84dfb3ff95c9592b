#pragma once
// Check Again: the engine's answer about one held item with today's
// definitions. A folder is scanned with everything in it.
#include <string>

namespace korvane::core {

struct HeldItemVerdict {
  enum class Kind { Clean, Detected, Failed };
  Kind kind = Kind::Failed;
  std::string detection;  // the first name the engine gave, when detected
  std::string reason;     // why it failed
};

// clamscan is the engine's program; path is absolute.
HeldItemVerdict checkHeldItem(const std::string& clamscan, const std::string& path);

}  // namespace korvane::core
