#pragma once
// Where a child program's standard streams go, and what else it starts with.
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
};

}  // namespace korvane::process
