/*
 * Walks a byte string one UTF-8 sequence at a time and writes either the sequence or an escape for
 * it. utf8SequenceAt does the validation, and codePointOf relies on it, decoding without checks of
 * its own.
 */
#include "platform/base/VisibleText.h"

#include <cstdio>

namespace korvane::text {
namespace {

unsigned codePointOf(std::string_view sequence) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
  if (sequence.size() == 1) return byte(0);
  // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4, and each further byte adds
  // 6. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
  unsigned codePoint = byte(0) & (sequence.size() == 2 ? 0x1F : sequence.size() == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < sequence.size(); ++k) codePoint = (codePoint << 6) | (byte(k) & 0x3F);
  return codePoint;
}

bool isHidden(unsigned codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendHex(std::string& shown, std::string_view bytes) {
  for (const char c : bytes) {
    char buffer[8];
    // Without the cast a negative char would widen to an int and print as eight digits.
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
    shown += buffer;
  }
}

}  // namespace

// The caller must keep i below text.size(), as the lead byte is read unchecked.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // C0 and C1 could start just overlong forms of ASCII, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  const unsigned codePoint = codePointOf(text.substr(i, length));
  // Refuses overlong forms, such as E0 80 80 for zero, and values past the Unicode range; the next
  // check refuses surrogates.
  if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

std::string visibleText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8SequenceAt(bytes, i);
    if (length == 0) {
      appendHex(shown, bytes.substr(i, 1));
      // Moves on by a single byte, so that valid text right after a broken lead is still shown.
      ++i;
      continue;
    }
    const std::string_view sequence = bytes.substr(i, length);
    i += length;
    const unsigned codePoint = codePointOf(sequence);
    if (codePoint == '\n')
      shown += "\\n";
    else if (codePoint == '\t')
      shown += "\\t";
    else if (codePoint == '\\')
      shown += "\\\\";
    else if (isHidden(codePoint))
      appendHex(shown, sequence);
    else
      shown.append(sequence);
  }
  return shown;
}

}  // namespace korvane::text
