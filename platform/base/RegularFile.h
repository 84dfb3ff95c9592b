#pragma once
// Reading files that another hand may have put in place: opened without
// waiting, so a FIFO where a file should be never holds the reader up, and
// regular files only.
#include <cstddef>
#include <optional>
#include <string>

namespace korvane::files {

// The first atMost bytes of path; none when it cannot be opened or read, or
// is not a regular file.
std::optional<std::string> readRegularFileHead(const std::string& path, std::size_t atMost);
// The whole of path when it is a regular file of at most atMost bytes.
std::optional<std::string> readSmallRegularFile(const std::string& path, std::size_t atMost);

}  // namespace korvane::files
