#pragma once
// Percent-encoding of file paths as URIs use it (RFC 3986): the form the Trash's
// .trashinfo files, file:// URIs for file managers, and desktop-entry URL lists
// need. Paths are bytes; any byte outside the unreserved set and "/" becomes
// %XX, so names that are not valid UTF-8 survive the round trip.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::fs {

// "a b/ü" -> "a%20b/%C3%BC"
std::string percentEncodePath(std::string_view path);

// The bytes behind a percent-encoded path; none when a "%" is not followed by
// two hexadecimal digits, or when the text holds a NUL byte, raw or encoded (no
// path holds one, and the path would end there for the system: "/a%00/b"
// would name "/a").
std::optional<std::string> percentDecode(std::string_view text);

// "file://" followed by the encoded absolute path.
std::string fileUri(std::string_view absolutePath);

// The local path of a "file://" URI (an empty or "localhost" authority only).
std::optional<std::string> pathOfFileUri(std::string_view uri);

}  // namespace korvane::fs
