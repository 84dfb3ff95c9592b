#pragma once
// The XML form of property lists ("<plist version="1.0">"), as every standard
// tool reads and writes it. Reading never throws: a malformed document, an
// unknown element, a number that is not a number, all give a ReadError.
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistReadResult.h"
#include "platform/plist/PlistValue.h"

namespace korvane::plist {

// Nesting deeper than this is refused by the readers and the writer.
inline constexpr std::size_t kMaxNestingDepth = 512;

ReadResult readXml(std::string_view document);

struct XmlWriteResult {
  std::string document;
  // Set when the value cannot be written as XML: a text that is not UTF-8 or
  // holds a character XML cannot carry, a date out of range, too deep nesting.
  std::optional<std::string> error;
};
XmlWriteResult writeXml(const Value& root);

// Whether a text can be written as XML text: valid UTF-8 of characters XML 1.0
// holds (no control characters other than tab, line feed, carriage return).
bool isXmlText(std::string_view text);

}  // namespace korvane::plist
