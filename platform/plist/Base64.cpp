/*
 * Turns bytes into indented base64 lines and back. The encoder builds the whole text first and
 * then cuts it into lines, while the decoder collects six bits per letter and emits three bytes
 * for each four letters. Both use the same alphabet order, in kAlphabet and in sextet, so the two
 * must change together.
 */
#include "platform/plist/Base64.h"

namespace korvane::plist {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string encodeBase64(const Data& data, std::string_view indent, std::size_t lineLength) {
  std::string flat;
  // Each started group of three bytes takes four letters: 4 bytes give 6 / 3 * 4 = 8.
  flat.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // Missing bytes count as zero: 4D 61 gives n = 0x4D6100, whose sextets 19, 22 and 4 become
    // "TWE", and "=" stands for the absent third byte.
    const std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16 |
                            (i + 1 < data.size() ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                            (i + 2 < data.size() ? data[i + 2] : 0);
    flat += kAlphabet[n >> 18 & 63];
    flat += kAlphabet[n >> 12 & 63];
    flat += i + 1 < data.size() ? kAlphabet[n >> 6 & 63] : '=';
    flat += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += lineLength) {
    out += indent;
    out.append(flat, i, lineLength);
    out += '\n';
  }
  return out;
}

std::optional<Data> decodeBase64(std::string_view text) {
  Data out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = sextet(c);
    if (v < 0 || padding > 0) return std::nullopt;  // a letter after padding is no base64
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A single leftover letter carries six bits, too few for a byte.
  if (padding > 2 || count == 1) return std::nullopt;
  // Padding, when present, must fill the last group to four: "TWE=" passes, "TWE==" does not.
  if (padding > 0 && (count + padding) != 4) return std::nullopt;
  // Two letters hold 12 bits and three hold 18; the shifts drop the 4 or 2 low bits that belong to
  // no byte.
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

}  // namespace korvane::plist
