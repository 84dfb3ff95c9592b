/*
 * Writes a Value tree as an XML property list and tests whether texts fit in one. writeXml() puts
 * down the header, then value() indents and visits the stored alternative, whose write() overload
 * appends to out and calls value() one level deeper for children. text() and isXmlText() both walk
 * a string through xmlCharacterLength(), so they accept the same texts. The first failure is kept
 * in error; from then on value() returns at once, and writeXml() discards what out holds.
 */
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/plist/Base64.h"
#include "platform/plist/PlistDateText.h"
#include "platform/plist/PlistXml.h"

namespace korvane::plist {
namespace {

// Length of the UTF-8 sequence at text[i] when it encodes a character XML 1.0
// may hold, else 0.
std::size_t xmlCharacterLength(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return (b0 >= 0x20 || b0 == '\t' || b0 == '\n' || b0 == '\r') ? 1 : 0;
  std::size_t length;
  std::uint32_t cp;
  // The lead byte gives the length and the top bits of the code point, each further byte six more:
  // C3 A9 starts with 3 and ends as 3 << 6 | 0x29, which is U+00E9.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds test.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  // Indexed by length: the smallest code point that needs it. C0 AF decodes to 0x2F, below 0x80,
  // and is refused.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF) return 0;  // overlong or beyond Unicode
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;             // surrogates
  if (cp == 0xFFFE || cp == 0xFFFF) return 0;             // not XML characters
  return length;
}

class Writer {
 public:
  std::string out;
  std::optional<std::string> error;

  void value(const Value& v, std::size_t depth) {
    if (error) return;
    // The root has depth 0. The test also bounds the recursion through write().
    if (depth > kMaxNestingDepth) {
      fail("the value is nested too deeply");
      return;
    }
    indent(depth);
    std::visit([&](const auto& x) { write(x, depth); }, v.storage());
  }

 private:
  void fail(std::string message) {
    if (!error) error = std::move(message);
  }
  void indent(std::size_t depth) { out.append(depth, '\t'); }

  void text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t n = xmlCharacterLength(s, i);
      if (n == 0) {
        fail("a text is not valid UTF-8 or holds a control character XML cannot carry");
        return;
      }
      // Bytes above 0x7F match no case, so a multi-byte character is copied whole.
      switch (s[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        // XML does not allow a raw "]]>" in text.
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;  // a raw CR would read back as LF
        default: out.append(s, i, n);
      }
      i += n;
    }
  }

  void write(bool b, std::size_t) { out += b ? "<true/>\n" : "<false/>\n"; }
  void write(std::int64_t i, std::size_t) { out += "<integer>" + std::to_string(i) + "</integer>\n"; }
  void write(Unsigned u, std::size_t) { out += "<integer>" + std::to_string(u.value) + "</integer>\n"; }
  void write(double d, std::size_t) {
    out += "<real>";
    if (std::isnan(d)) {
      out += "nan";
    } else if (std::isinf(d)) {
      // parseReal() reads both spellings back.
      out += d > 0 ? "+infinity" : "-infinity";
    } else {
      char buffer[64];
      // The shortest form of a double takes at most 24 characters, so the buffer suffices and ec
      // needs no test.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest exact form
      out.append(buffer, end);
    }
    out += "</real>\n";
  }
  void write(const std::string& s, std::size_t) {
    out += "<string>";
    text(s);
    out += "</string>\n";
  }
  void write(Date date, std::size_t) {
    const auto formatted = formatDateText(date);
    if (!formatted) {
      fail("a date lies outside the years 1 to 9999");
      return;
    }
    out += "<date>" + *formatted + "</date>\n";
  }
  void write(const Data& data, std::size_t depth) {
    if (data.empty()) {
      out += "<data></data>\n";
      return;
    }
    out += "<data>\n";
    out += encodeBase64(data, std::string(depth, '\t'));
    indent(depth);
    out += "</data>\n";
  }
  void write(const Array& array, std::size_t depth) {
    if (array.empty()) {
      out += "<array/>\n";
      return;
    }
    out += "<array>\n";
    for (const Value& item : array) value(item, depth + 1);
    indent(depth);
    out += "</array>\n";
  }
  void write(const Dictionary& dict, std::size_t depth) {
    if (dict.empty()) {
      out += "<dict/>\n";
      return;
    }
    out += "<dict>\n";
    // The map yields its keys sorted, so their order in the document does not depend on how the
    // dictionary was filled.
    for (const auto& [key, item] : dict) {
      indent(depth + 1);
      out += "<key>";
      text(key);
      out += "</key>\n";
      value(item, depth + 1);
    }
    indent(depth);
    out += "</dict>\n";
  }
};

}  // namespace

XmlWriteResult writeXml(const Value& root) {
  Writer writer;
  writer.out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  writer.value(root, 0);
  writer.out += "</plist>\n";
  // An unfinished document is not handed out.
  if (writer.error) return XmlWriteResult{{}, writer.error};
  return XmlWriteResult{std::move(writer.out), std::nullopt};
}

bool isXmlText(std::string_view text) {
  // An empty text passes.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = xmlCharacterLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace korvane::plist
