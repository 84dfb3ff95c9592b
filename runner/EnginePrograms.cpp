/*
 * Builds the engine's program paths and the updater's arguments from the values passed in; only
 * the choice of updater looks at the disk, afresh on each call.
 */
#include "runner/EnginePrograms.h"

#include "platform/base/Paths.h"

namespace korvane::runner::engine {
namespace {

std::string below(const std::string& prefix, const char* relative) {
  // Trailing slashes go first: "/opt/clam//" gives "/opt/clam/bin/clamscan", and "/" shrinks to
  // nothing and gives "/bin/clamscan".
  std::string base = prefix;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + relative;
}

}  // namespace

std::string scanner(const std::string& prefix) { return below(prefix, "bin/clamscan"); }

std::string updater(const std::string& prefix) {
  const std::string wrapper = below(prefix, "bin/Updwrap");
  return paths::exists(wrapper) ? wrapper : below(prefix, "bin/freshclam");
}

std::vector<std::string> updateArguments(const std::optional<std::string>& updateLog) {
  std::vector<std::string> args = {"--stdout", "--quiet", "--no-warnings"};
  if (updateLog) args.push_back("--log=" + *updateLog);
  return args;
}

}  // namespace korvane::runner::engine
