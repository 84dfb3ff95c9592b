#pragma once
// Reading a property list of either form, from bytes or from a file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistReadResult.h"

struct stat;

namespace korvane::plist {

// Binary when the bytes begin with "bplist00", else XML.
ReadResult readPlist(std::string_view bytes);

// Reads the whole file (a path is bytes, any name works). A missing file and a
// file that cannot be read are told apart from a malformed one.
ReadResult readPlistFile(const std::string& path);

// No property list of ours comes near this; a larger file is damaged input,
// never a reason to allocate its size (a sparse file can claim any size).
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The whole file's bytes into out; errno-style message on failure.
// Missing is reported as such so that callers can treat it as "empty".
// Anything but a regular file (a FIFO would block, a device never end) is
// unreadable; a file larger than kMaxFileBytes, or one that grows past it
// while being read, is malformed. opened, when given, receives the fstat of
// the file read.
std::optional<ReadError> readWholeFile(const std::string& path, std::string& out, struct stat* opened = nullptr);

}  // namespace korvane::plist
