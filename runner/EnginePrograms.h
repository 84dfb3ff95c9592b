#pragma once
// Where the runner finds the engine's programs under a prefix, and what the
// update mode passes to the updater.
#include <optional>
#include <string>
#include <vector>

namespace korvane::runner::engine {

// prefix + "/bin/clamscan".
std::string scanner(const std::string& prefix);

// prefix + "/bin/Updwrap" when a file exists there (a wrapper outside the suite
// that takes freshclam's arguments), else prefix + "/bin/freshclam".
std::string updater(const std::string& prefix);

// "--stdout", "--quiet", "--no-warnings" and, when there is an update log,
// "--log=" followed by it.
std::vector<std::string> updateArguments(const std::optional<std::string>& updateLog);

}  // namespace korvane::runner::engine
