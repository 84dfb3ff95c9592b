#pragma once
// Reading a property list of either form, from bytes or from a file.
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

// The whole file's bytes into out; errno-style message on failure.
// Missing is reported as such so that callers can treat it as "empty".
// Anything but a regular file (a FIFO would block, a device never end) is
// unreadable. opened, when given, receives the fstat of the file read.
std::optional<ReadError> readWholeFile(const std::string& path, std::string& out, struct stat* opened = nullptr);

}  // namespace korvane::plist
