/*
 * Starts a program as a child and blocks until it ends, giving back its exit status or the text of
 * the start error. A plain run leaves the child on our own streams. A scan pipes output and error
 * instead: each chunk goes to our matching stream first, then, split into lines, into the caller's
 * report.
 */
#include "runner/ChildProgramLauncher.h"

#include <cerrno>
#include <unistd.h>

#include "platform/process/LineBuffer.h"

namespace korvane::runner {
namespace {

// Passes a chunk on to our own stream, as an inherited stream would have had it.
void passOn(int fd, std::string_view chunk) {
  // A write may take only part: if 1000 of 4096 bytes go out, the remaining 3096 are tried again.
  while (!chunk.empty()) {
    const ssize_t written = ::write(fd, chunk.data(), chunk.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads it: the report still has it
    chunk.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

LaunchOutcome ChildProgramLauncher::run(const std::string& program, const std::vector<std::string>& args) {
  process::SpawnOptions options;
  options.input = process::Stream::Inherit;
  options.output = process::Stream::Inherit;
  options.error = process::Stream::Inherit;
  process::ChildProcess child;
  if (auto error = child.start(program, args, options)) return {std::nullopt, *error};
  return {child.waitForExit(), {}};
}

LaunchOutcome ChildProgramLauncher::scan(const std::string& program, const std::vector<std::string>& args,
                                         outcome::EngineReport& report) {
  process::SpawnOptions options;
  options.input = process::Stream::Inherit;
  process::ChildProcess child;
  if (auto error = child.start(program, args, options)) return {std::nullopt, *error};
  // One buffer per stream, so a half-read output line is never joined to error text.
  process::LineBuffer output, error;
  const auto onOutput = [&](std::string_view line) { report.addOutputLine(line); };
  const auto onError = [&](std::string_view line) { report.addErrorLine(line); };
  process::ExitStatus status = child.waitForExit(
      [&](std::string_view chunk) {
        passOn(STDOUT_FILENO, chunk);
        output.append(chunk, onOutput);
      },
      [&](std::string_view chunk) {
        passOn(STDERR_FILENO, chunk);
        error.append(chunk, onError);
      });
  // Both streams have ended here, so a tail without a newline is a whole last line.
  output.finish(onOutput);
  error.finish(onError);
  return {status, {}};
}

}  // namespace korvane::runner
