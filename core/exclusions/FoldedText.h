#pragma once
// Text with case folded and diacritics removed, for comparisons that ignore
// both. Bytes that are not valid UTF-8 are kept as code units of their own
// (U+DC80 + byte), so they match only themselves.
#include <string_view>
#include <unicode/unistr.h>

namespace korvane::core {

icu::UnicodeString foldedText(std::string_view utf8);

}  // namespace korvane::core
