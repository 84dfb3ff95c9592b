/*
 * Compares texts with a query's pattern, with or without wildcards. The pattern is folded once at
 * construction and each value when it is compared, both through foldCodePoints with the same
 * modifiers; otherwise equal texts would differ. matches runs the units against the folded value,
 * while compare orders it against literal_, the flat text. All of this works on code points, so
 * "?" takes one code point of the folded value, not one byte.
 */
#include "core/search/TextPattern.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace korvane::search {
namespace {

std::u32string toCodePoints(const icu::UnicodeString& text) {
  std::u32string out;
  out.reserve(static_cast<std::size_t>(text.length()));
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

icu::UnicodeString fromCodePoints(const std::u32string& text) {
  icu::UnicodeString out;
  for (char32_t c : text) out.append(static_cast<UChar32>(c));
  return out;
}

bool isWordCharacter(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

}  // namespace

TextPattern::TextPattern(const std::vector<Unit>& units, Modifiers modifiers) : modifiers_(modifiers) {
  // Fold each run of literal characters as a whole (folding may change the
  // number of characters, as "ß" becoming "ss").
  std::u32string run;
  auto flush = [&] {
    for (char32_t c : foldCodePoints(run)) {
      units_.push_back(Unit{Unit::Kind::Literal, c});
      literal_.push_back(c);
    }
    run.clear();
  };
  // A wildcard ends the run before it, and the flush after the loop handles text behind the last
  // wildcard. With ignoreCase, "Ab*C" gives the units a, b, any run, c and the literal_ "ab*c".
  for (const Unit& unit : units) {
    if (unit.kind == Unit::Kind::Literal) {
      run.push_back(unit.character);
      continue;
    }
    flush();
    units_.push_back(unit);
    literal_.push_back(unit.kind == Unit::Kind::AnyRun ? U'*' : U'?');
  }
  flush();
}

std::u32string TextPattern::decode(std::string_view utf8) {
  return toCodePoints(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
}

TextPattern TextPattern::fromText(std::string_view text, Modifiers modifiers) {
  std::vector<Unit> units;
  for (char32_t c : decode(text)) {
    if (c == U'*') {
      units.push_back(Unit{Unit::Kind::AnyRun, 0});
    } else if (c == U'?') {
      units.push_back(Unit{Unit::Kind::AnyOne, 0});
    } else {
      units.push_back(Unit{Unit::Kind::Literal, c});
    }
  }
  return TextPattern(units, modifiers);
}

std::u32string TextPattern::fold(std::string_view utf8) const { return foldCodePoints(decode(utf8)); }

std::u32string TextPattern::foldCodePoints(const std::u32string& text) const {
  UErrorCode status = U_ZERO_ERROR;
  // Composed form either way, so "é" typed and "e" + combining accent on disk compare equal.
  icu::UnicodeString working = fromCodePoints(text);
  // Decomposing splits "é" into "e" and a combining accent, which can then be dropped on its own.
  if (modifiers_.ignoreDiacritics) {
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) working = nfd->normalize(working, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < working.length();) {
      const UChar32 c = working.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
      i += U16_LENGTH(c);
    }
    working = stripped;
  }
  if (modifiers_.ignoreCase) working.foldCase();
  // ICU calls do nothing when handed a failed status, so an earlier failure must be cleared before
  // composing.
  status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(working, status);
    if (U_SUCCESS(status)) working = composed;
  }
  return toCodePoints(working);
}

bool TextPattern::matchesAt(const std::u32string& value, std::size_t from, std::size_t to) const {
  // Wildcard matching with one backtrack point for the last "*".
  std::size_t v = from, p = 0;
  std::size_t starP = std::u32string::npos, starV = 0;
  while (v < to) {
    if (p < units_.size() && units_[p].kind == Unit::Kind::AnyRun) {
      starP = p++;
      starV = v;
    } else if (p < units_.size() && (units_[p].kind == Unit::Kind::AnyOne || units_[p].character == value[v])) {
      ++p;
      ++v;
    } else if (starP != std::u32string::npos) {
      // On a mismatch the last "*" takes in one more character and the units after it start over.
      // Pattern "*ab" on "aab": a fits, b fails on the second a, so starV becomes 1 and "ab" fits
      // the rest. Earlier "*" need no retry, since the last one can absorb whatever they would.
      p = starP + 1;
      v = ++starV;
    } else {
      return false;
    }
  }
  while (p < units_.size() && units_[p].kind == Unit::Kind::AnyRun) ++p;
  // Any unit other than "*" left over needs a character the value no longer has.
  return p == units_.size();
}

bool TextPattern::matches(std::string_view value) const {
  const std::u32string folded = fold(value);
  if (!modifiers_.wordBased) return matchesAt(folded, 0, folded.size());
  // Word-based: the pattern must match from the start of a word to the end of a word.
  for (std::size_t start = 0; start <= folded.size(); ++start) {
    const bool wordStart = start < folded.size() && isWordCharacter(folded[start]) &&
                           (start == 0 || !isWordCharacter(folded[start - 1]));
    if (!wordStart) continue;
    // Later word ends are tried too, so a pattern may span words: "my note" fits positions 0 to 7
    // of "my note.txt". A value without letters or digits has no word start and does not match,
    // not even for "*".
    for (std::size_t end = start + 1; end <= folded.size(); ++end) {
      const bool wordEnd = end == folded.size() || !isWordCharacter(folded[end]);
      if (wordEnd && isWordCharacter(folded[end - 1]) && matchesAt(folded, start, end)) return true;
    }
  }
  return false;
}

// Plain code point order, blind to numbers and to wordBased: "file10" comes before "file9".
int TextPattern::compare(std::string_view value) const {
  const std::u32string folded = fold(value);
  const int order = folded.compare(literal_);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace korvane::search
