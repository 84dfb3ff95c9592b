#pragma once
// Base64 for the <data> elements of XML property lists.
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace korvane::plist {

// Lines of at most lineLength characters, each preceded by indent and ended by "\n".
std::string encodeBase64(const Data& data, std::string_view indent, std::size_t lineLength = 68);
// White space anywhere is ignored; padding is optional; anything else is an error.
std::optional<Data> decodeBase64(std::string_view text);

}  // namespace korvane::plist
