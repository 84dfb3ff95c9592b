#pragma once
// The SHA-256 of a file's contents, read through an open descriptor.
#include <optional>
#include <string>

namespace korvane::core {

// Lowercase hex; none when the file cannot be read to its end.
std::optional<std::string> sha256OfFile(int fd);
// The same for folder/name, opened without following a link.
std::optional<std::string> sha256OfFileAt(int folder, const std::string& name);

}  // namespace korvane::core
