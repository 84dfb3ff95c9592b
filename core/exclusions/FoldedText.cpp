/*
 * Reduces UTF-8 text to a form that ignores case and accents: it decodes, folds case, decomposes
 * and drops nonspacing marks, so "É" becomes "é", then e plus U+0301, and ends as "e".
 */
#include "core/exclusions/FoldedText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvane::core {

icu::UnicodeString foldedText(std::string_view utf8) {
  icu::UnicodeString decoded;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Each byte of a malformed sequence becomes a lone surrogate, which valid UTF-8 cannot
      // yield: 0xFF gives U+DCFF. Texts with different bad bytes thus stay different.
      for (int32_t j = start; j < i; ++j) decoded.append(static_cast<char16_t>(0xDC00 + bytes[j]));
    } else {
      decoded.append(c);
    }
  }
  decoded.foldCase(U_FOLD_CASE_DEFAULT);

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // Without the normalizer the text is still case-folded but keeps its accents.
  if (U_FAILURE(status) || nfd == nullptr) return decoded;
  icu::UnicodeString decomposed = nfd->normalize(decoded, status);
  if (U_FAILURE(status)) return decoded;

  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  return stripped;
}

}  // namespace korvane::core
