/*
 * Starts a program on the runner's own standard streams and blocks until it ends, giving back
 * either its exit status or the reason it could not start.
 */
#include "runner/ChildProgramLauncher.h"

namespace korvane::runner {

LaunchOutcome ChildProgramLauncher::run(const std::string& program, const std::vector<std::string>& args) {
  process::SpawnOptions options;
  options.input = process::Stream::Inherit;
  options.output = process::Stream::Inherit;
  options.error = process::Stream::Inherit;
  process::ChildProcess child;
  if (auto error = child.start(program, args, options)) return {std::nullopt, *error};
  return {child.waitForExit(), {}};
}

}  // namespace korvane::runner
