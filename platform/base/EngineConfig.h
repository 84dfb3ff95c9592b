#pragma once
// The engine's configuration files (clamd.conf, freshclam.conf): lines of a
// setting's name, blanks, and its value. One reading of them for the whole
// suite.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::engineconfig {

// The whole of a configuration file (a regular file of at most 1 MiB, opened
// without waiting); none when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// The value of a setting as the engine reads it: the last line whose first
// word is name, not commented out, with the blanks around its value trimmed.
std::optional<std::string> setting(std::string_view configText, std::string_view name);

// The lines that set any of names (by the same rule), trimmed, in their order:
// settings to be carried over into another configuration.
std::vector<std::string> settingLines(std::string_view configText, const std::vector<std::string_view>& names);

// The daemon's socket as the suite has always read it: the last line of at
// least 13 characters holding "LocalSocket ", the text after its first
// occurrence up to the next one or the line's end. Lines are taken as
// written, commented ones too, and nothing is trimmed.
std::optional<std::string> localSocket(std::string_view configText);

}  // namespace korvane::engineconfig
