/*
 * Walks byte strings one UTF-8 sequence at a time to check or repair them, and replaces control
 * characters in text that is already valid. sequenceLength decides what is valid for both isValid
 * and withReplacements.
 */
#include "widget/Utf8Text.h"

#include <cstdint>

namespace korvane::widget::utf8 {
namespace {

// Length of the valid sequence starting at bytes[i], or 0 when it is invalid.
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only, where the special leads narrow them; later bytes
  // need just the 10xxxxxx form.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must precede the reads below: a sequence cut off by the end of the text is invalid.
  if (i + length > bytes.size()) return 0;
  const std::uint8_t second = byte(i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool isValid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string withReplacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequenceLength(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a good character after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then "A".
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string withoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    const bool c0 = byte < 0x20 && byte != '\n' && byte != '\t';
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F &&
                    static_cast<std::uint8_t>(text[i + 1]) >= 0x80;
    if (c0 || byte == 0x7F || c1) {
      out += "\xEF\xBF\xBD";
      // Skips the second byte of the pair, so C2 85 becomes one U+FFFD and no stray continuation
      // byte is left.
      if (c1) ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace korvane::widget::utf8
