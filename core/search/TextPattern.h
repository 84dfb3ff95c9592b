#pragma once
// A text comparison of a saved query: a value with the wildcards "*" (any run)
// and "?" (one character), and the modifiers c (ignore case), d (ignore
// diacritics) and w (match at word boundaries). Texts are UTF-8 bytes; bytes
// that are not valid UTF-8 compare as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace korvane::search {

class TextPattern {
 public:
  struct Unit {
    enum class Kind { Literal, AnyRun, AnyOne };
    Kind kind = Kind::Literal;
    char32_t character = 0;
  };
  struct Modifiers {
    bool ignoreCase = false;
    bool ignoreDiacritics = false;
    bool wordBased = false;
  };

  TextPattern() = default;
  TextPattern(const std::vector<Unit>& units, Modifiers modifiers);
  // UTF-8 bytes as characters; each invalid byte becomes U+FFFD.
  static std::u32string decode(std::string_view utf8);
  // A pattern from text in which every "*" and "?" is a wildcard.
  static TextPattern fromText(std::string_view text, Modifiers modifiers);
  static TextPattern fromText(std::string_view text) { return fromText(text, Modifiers()); }

  // The whole value matches (with w: some run of whole words matches).
  bool matches(std::string_view value) const;
  // Orders the value against the pattern's text (wildcards as plain characters):
  // negative, zero or positive as value is before, equal to or after it.
  int compare(std::string_view value) const;

 private:
  std::u32string fold(std::string_view utf8) const;
  std::u32string foldCodePoints(const std::u32string& text) const;
  bool matchesAt(const std::u32string& value, std::size_t from, std::size_t to) const;

  std::vector<Unit> units_;  // literal characters already folded
  std::u32string literal_;   // the folded text with wildcards as characters
  Modifiers modifiers_;
};

}  // namespace korvane::search
