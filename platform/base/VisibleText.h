#pragma once
// Bytes made readable on screen, for names that need not be text: invalid
// UTF-8 as "\xNN" per byte; line feed and tab as "\n" and "\t"; other control
// characters (C0, DEL, C1) and the invisible direction marks that can make a
// name read backwards (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as
// "\xNN" per byte; a backslash as "\\", so the form cannot be faked; all
// other text as it is. The result is valid UTF-8 and never markup by itself.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::text {

std::string visibleText(std::string_view bytes);

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i);

}  // namespace korvane::text
