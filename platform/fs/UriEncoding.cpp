/*
 * Converts between raw path bytes and their percent-encoded form, and builds and takes apart file
 * URIs on top of that. Both directions work byte by byte without looking at the character
 * encoding. Decoding fails as a whole instead of answering a partial path.
 */
#include "platform/fs/UriEncoding.h"

namespace korvane::fs {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative and its shifted
    // value would index outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::nullopt;
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The bounds tests turn a cut-off escape such as "%4" at the end into -1, which fails below.
    int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    // Skips both digits, so decoded output is not decoded again: "%2541" gives "%41", not "A".
    i += 2;
  }
  return out;
}

std::string fileUri(std::string_view absolutePath) { return "file://" + percentEncodePath(absolutePath); }

std::optional<std::string> pathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  std::string_view encoded = rest.substr(slash);
  // The cut comes before decoding, so an encoded question mark stays in the name: "/a%3Fb?x" gives
  // "/a?b".
  if (auto cut = encoded.find_first_of("?#"); cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  return percentDecode(encoded);
}

}  // namespace korvane::fs
