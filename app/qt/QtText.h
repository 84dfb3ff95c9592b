#pragma once
// Localised texts and byte strings as Qt shows them.
#include <QString>

#include <string>

namespace korvane::app {

// The text of a string-table key.
QString qtText(const char* key);
// UTF-8 bytes for display (invalid sequences become U+FFFD).
QString qtString(const std::string& text);
// A path as bytes, exactly (QFile::encodeName).
std::string pathBytes(const QString& path);

}  // namespace korvane::app
