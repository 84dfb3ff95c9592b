#pragma once
// UTF-8 checks for text read from logs, which hold file names as raw bytes.
#include <string>
#include <string_view>

namespace korvane::widget::utf8 {

// True when bytes form valid UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValid(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD; valid text is unchanged.
std::string withReplacements(std::string_view bytes);

}  // namespace korvane::widget::utf8
