/*
 * Turns an XML property list into a Value tree through expat's callbacks. start() checks whether
 * an element may stand where it does and pushes a Frame, characters() collects text in the top
 * Frame, and end() pops it, converts it and hands the result to the parent Frame or to root_. The
 * first failure is kept in error_, stops the parser and makes later callbacks return at once. A
 * Reader takes one document, as its parser and stack are not reset.
 */
#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/plist/Base64.h"
#include "platform/plist/PlistDateText.h"
#include "platform/plist/PlistXml.h"

namespace korvane::plist {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Lowers the ASCII letters of a alone, so b must be given in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Decimal or "0x" hexadecimal, optional sign; up to UINT64_MAX, down to INT64_MIN.
std::optional<Value> parseInteger(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    // The sign is taken off before the prefix is looked for, so "-0x10" is -16.
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" stays decimal and fails below at the x. Leading zeros do not mean octal: "010" is
  // 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // One sign at most, and before the prefix: "--5" and "0x-5" are refused.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Refuses a magnitude above UINT64_MAX, and leftovers such as the "abc" of "12abc".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // kMax + 1 is 2^63, the magnitude of INT64_MIN; one more has no signed 64-bit form.
    if (magnitude > kMax + 1) return std::nullopt;
    return Value(static_cast<std::int64_t>(0 - magnitude));  // two's complement covers INT64_MIN
  }
  if (magnitude > kMax) return Value(Unsigned{magnitude});
  return Value(static_cast<std::int64_t>(magnitude));
}

std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  if (equalsIgnoringCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  for (std::string_view inf : {"inf", "infinity", "+inf", "+infinity"})
    if (equalsIgnoringCase(text, inf)) return std::numeric_limits<double>::infinity();
  for (std::string_view inf : {"-inf", "-infinity"})
    if (equalsIgnoringCase(text, inf)) return -std::numeric_limits<double>::infinity();
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || isSpace(text[0])) return std::nullopt;
  double value = 0;
  // from_chars ignores the locale, unlike strtod.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "1e999" is refused, not turned into infinity.
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum class Element { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

std::optional<Element> elementNamed(std::string_view name) {
  static const std::pair<std::string_view, Element> kNames[] = {
      {"plist", Element::Plist},   {"array", Element::Array},     {"dict", Element::Dict},   {"key", Element::Key},
      {"string", Element::String}, {"integer", Element::Integer}, {"real", Element::Real},   {"date", Element::Date},
      {"data", Element::Data},     {"true", Element::True},       {"false", Element::False},
  };
  for (const auto& [n, e] : kNames)
    if (n == name) return e;
  return std::nullopt;
}

bool isLeaf(Element e) { return e != Element::Plist && e != Element::Array && e != Element::Dict; }

// One open element. Which fields are used depends on the element; the others stay empty.
struct Frame {
  Element element;
  std::string text;                // leaves
  Array array;                     // <array>
  Dictionary dict;                 // <dict>
  // Set when a key closes and cleared when its value is stored, so it tells start() which of the
  // two must come next.
  std::optional<std::string> key;  // <dict>: the key waiting for its value
  // Raised by start() for each child that opens, so end() can tell an empty plist.
  std::size_t childCount = 0;      // <plist>
};

class Reader {
 public:
  // expat keeps this pointer as the callbacks' user data, so a Reader must stay at the address
  // where it was built.
  Reader() : parser_(XML_ParserCreate(nullptr)) {
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser_.get(), &Reader::onText);
  }

  ReadResult read(std::string_view document) {
    if (!parser_) return ReadResult::malformed("out of memory");
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return ReadResult::malformed("the document is too large");
    // The whole document goes in as one final piece, so an element left open is reported here.
    const auto status = XML_Parse(parser_.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    // Looked at before status: XML_StopParser() makes XML_Parse() fail too, and expat's own
    // message would just say that parsing was aborted.
    if (error_) return ReadResult::malformed(*error_);
    if (status != XML_STATUS_OK)
      return ReadResult::malformed("not well-formed XML at line " +
                                   std::to_string(XML_GetCurrentLineNumber(parser_.get())) + ": " +
                                   XML_ErrorString(XML_GetErrorCode(parser_.get())));
    if (!root_) return ReadResult::malformed("the document holds no value");
    return std::move(*root_);
  }

 private:
  struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
  };
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser_;
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  std::optional<std::string> error_;

  void fail(std::string message) {
    if (error_) return;
    error_ = "line " + std::to_string(XML_GetCurrentLineNumber(parser_.get())) + ": " + std::move(message);
    // XML_FALSE ends the parse for good. expat may still make a callback before it returns, hence
    // the error_ tests that open start(), characters() and end().
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  // expat calls plain functions, so self carries the Reader. Attributes are dropped unread, the
  // version of the plist among them.
  static void onStart(void* self, const XML_Char* name, const XML_Char**) { static_cast<Reader*>(self)->start(name); }
  static void onEnd(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
  static void onText(void* self, const XML_Char* s, int length) {
    static_cast<Reader*>(self)->characters(std::string_view(s, static_cast<std::size_t>(length)));
  }

  void start(std::string_view name) {
    if (error_) return;
    const auto element = elementNamed(name);
    if (!element) return fail("unknown element <" + std::string(name) + ">");
    if (stack_.size() >= kMaxNestingDepth) return fail("nested too deeply");
    // A document may start with a bare value such as a dict; the plist around it is optional.
    if (stack_.empty()) {
      if (root_) return fail("a second value after the document's value");
      if (*element == Element::Key) return fail("<key> outside a <dict>");
    } else {
      Frame& parent = stack_.back();
      if (isLeaf(parent.element)) return fail("an element inside <" + std::string(nameOf(parent.element)) + ">");
      if (*element == Element::Plist) return fail("<plist> inside a value");
      // The count rises just for children of a plist, since the test on the left comes first. The
      // first child finds 0 and passes, the second finds 1.
      if (parent.element == Element::Plist && parent.childCount++ > 0) return fail("<plist> holds more than one value");
      if (parent.element == Element::Array && *element == Element::Key) return fail("<key> inside an <array>");
      // Keys and values must alternate. Fails when both sides agree: a key while one is waiting
      // (true, true), or a value with none waiting (false, false).
      if (parent.element == Element::Dict && (*element == Element::Key) == parent.key.has_value())
        return fail(parent.key ? "a <key> where its value should be" : "a value without its <key>");
    }
    stack_.push_back(Frame{*element, {}, {}, {}, {}, 0});
  }

  void characters(std::string_view s) {
    if (error_ || stack_.empty()) return;  // text around the root is only white space for expat
    Frame& top = stack_.back();
    if (isLeaf(top.element)) {
      // expat may deliver one text in several pieces, for instance around an entity, so they are
      // joined here.
      top.text.append(s);
    } else if (trimmed(s).size() != 0) {
      fail("text inside <" + std::string(nameOf(top.element)) + ">");
    }
  }

  void end() {
    if (error_) return;
    // Popped before the value is stored, so that stack_.back() below is the parent.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.element == Element::Plist) {
      if (frame.childCount == 0) fail("<plist> holds no value");
      return;
    }
    if (frame.element == Element::Dict && frame.key) return fail("<key> " + *frame.key + " has no value");
    if (frame.element == Element::Key) {
      // An empty key counts as waiting too, since start() asks has_value() and not for the text.
      stack_.back().key = std::move(frame.text);
      return;
    }
    auto value = valueOf(frame);
    if (!value) return;
    if (stack_.empty() || stack_.back().element == Element::Plist) {
      root_ = std::move(*value);
    } else if (Frame& parent = stack_.back(); parent.element == Element::Array) {
      parent.array.push_back(std::move(*value));
    } else {
      // A repeated key keeps its last value. start() let this value in because a key was waiting,
      // so *parent.key holds one.
      parent.dict.insert_or_assign(std::move(*parent.key), std::move(*value));
      // Moving the text out leaves the optional set; without the reset the next key would be
      // refused.
      parent.key.reset();
    }
  }

  // Converts a closed element, moving its contents out of frame. An empty result means that fail()
  // has already run.
  std::optional<Value> valueOf(Frame& frame) {
    switch (frame.element) {
      case Element::Array: return Value(std::move(frame.array));
      case Element::Dict: return Value(std::move(frame.dict));
      // Kept as it stands, white space included, while numbers and dates are trimmed.
      case Element::String: return Value(std::move(frame.text));
      case Element::True:
      case Element::False:
        if (!trimmed(frame.text).empty()) return failed("text inside <true/> or <false/>");
        return Value(frame.element == Element::True);
      case Element::Integer:
        if (auto v = parseInteger(frame.text)) return v;
        // At most 40 bytes are quoted, so that a huge text does not fill the message.
        return failed("<integer> holds no integer: " + frame.text.substr(0, 40));
      case Element::Real:
        if (auto v = parseReal(frame.text)) return Value(*v);
        return failed("<real> holds no number: " + frame.text.substr(0, 40));
      case Element::Date:
        if (auto v = parseDateText(trimmed(frame.text))) return Value(*v);
        return failed("<date> holds no date: " + frame.text.substr(0, 40));
      case Element::Data:
        if (auto v = decodeBase64(frame.text)) return Value(std::move(*v));
        return failed("<data> holds no base64");
      // end() deals with these two before it calls valueOf().
      case Element::Plist:
      case Element::Key: break;
    }
    return failed("unexpected element");
  }

  std::optional<Value> failed(std::string message) {
    fail(std::move(message));
    return std::nullopt;
  }

  static std::string_view nameOf(Element e) {
    switch (e) {
      case Element::Plist: return "plist";
      case Element::Array: return "array";
      case Element::Dict: return "dict";
      case Element::Key: return "key";
      case Element::String: return "string";
      case Element::Integer: return "integer";
      case Element::Real: return "real";
      case Element::Date: return "date";
      case Element::Data: return "data";
      case Element::True: return "true";
      case Element::False: return "false";
    }
    return "?";
  }
};

}  // namespace

ReadResult readXml(std::string_view document) { return Reader().read(document); }

}  // namespace korvane::plist
