#pragma once
// The file that hands the engine its list of items ("--file-list="): in the
// user's private temporary folder, named "<prefix>-<UUID>", created only if
// no file of that name exists, readable by the user alone.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

// A path for a new item list; empty when the private folder cannot be made.
std::string pathForTemporaryFileWithPrefix(const std::string& prefix);

// Writes contents to a new file at path (mode 0600); the error text on failure
// (a file of that name exists, the disk is full, ...), with nothing left behind.
std::optional<std::string> writeItemListFile(const std::string& path, std::string_view contents);

// A fresh random UUID in its 36-character upper-case form.
std::string newUuidText();

}  // namespace korvane::core
