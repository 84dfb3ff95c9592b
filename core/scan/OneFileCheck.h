#pragma once
// Asks the engine about one file alone. With a single absolute item the
// engine's answer "P: NAME FOUND" can be read without guessing where P ends,
// whatever the name holds, so it settles a reading the scan's output leaves open.
#include <optional>
#include <string>
#include <vector>

namespace korvane::core {

// program is clamscan or clamdscan; options go before the path (the path is
// absolute, so it is never read as an option). Answers the engine's
// detection line for path, or nothing when the engine reports none (clean,
// unreadable, or the engine could not run).
std::optional<std::string> detectionInOneFile(const std::string& program, std::vector<std::string> options,
                                              const std::string& path);

}  // namespace korvane::core
