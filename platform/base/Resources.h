#pragma once
// The suite's read-only resources (string tables, icons, version files) live in
// share/korvane beside the executables, in the build tree as in an installation.
#include <optional>
#include <string>

namespace korvane::resources {

// The running executable's path (/proc/self/exe).
std::string executablePath();

// A helper program of the suite: libexec/korvane/name beside the folder of
// the running executable (bin/), in the build tree as in an installation.
std::string helperProgram(const std::string& name);

// share/korvane found from the executable's folder or one of its three parents;
// the environment variable KORVANE_RESOURCE_DIR takes precedence when set.
std::string folder();

// folder()/name, when that file exists.
std::optional<std::string> path(const std::string& name);

// The whole file folder()/name, when it can be read.
std::optional<std::string> read(const std::string& name);

}  // namespace korvane::resources
