#pragma once
// UTF-8 checks for text read from logs, which hold file names as raw bytes.
#include <string>
#include <string_view>

namespace korvane::widget::utf8 {

// True when bytes form valid UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValid(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD; valid text is unchanged.
std::string withReplacements(std::string_view bytes);

// Valid text with every control character except line feed and tab (C0, DEL,
// C1) replaced by U+FFFD, so a file name cannot steer the terminal it is shown in.
std::string withoutControls(std::string_view text);

}  // namespace korvane::widget::utf8
