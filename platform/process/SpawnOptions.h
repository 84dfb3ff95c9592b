#pragma once
// Where a child program's standard streams go, and what else it starts with.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane::process {

enum class Stream { Pipe, Inherit, Null };

struct SpawnOptions {
  Stream input = Stream::Null;
  Stream output = Stream::Pipe;
  Stream error = Stream::Pipe;
  std::optional<std::string> workingDirectory;
  // NAME=VALUE entries added to (or replacing in) the inherited environment.
  std::vector<std::string> environment;
  // Bytes the standard-output pipe should hold (0: the system's default). A
  // larger pipe lets a talkative child run on while its reader is busy; the
  // system may grant less (see ChildProcess::outputPipeCapacity).
  std::size_t outputPipeBytes = 0;
};

}  // namespace korvane::process
