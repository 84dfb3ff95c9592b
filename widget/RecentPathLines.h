#pragma once
// The newest lines the monitor wrote about scanned paths.
#include <cstddef>
#include <string>

namespace korvane::widget {

class FileReader;

// Reads backwards and takes up to limit lines that begin with "/" and are
// longer than one byte; the text holds them oldest first, each followed by
// "\n". File names in the log are bytes: a line that is not valid UTF-8 is
// taken with U+FFFD in place of its bad bytes, so it can still report malware.
std::string recentPathLines(FileReader& reader, std::size_t limit = 5);

}  // namespace korvane::widget
