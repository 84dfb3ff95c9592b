#pragma once
// Dates in the text form of XML property lists: "2001-03-24T15:45:00Z" (UTC).
// Dates are written in whole seconds (rounded down), the only form every
// standard reader accepts; a fractional second in a file being read is kept.
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace korvane::plist {

// None for a date that is not finite or lies outside the years 0001-9999.
std::optional<std::string> formatDateText(Date date);
// None unless the whole text is such a date.
std::optional<Date> parseDateText(std::string_view text);

}  // namespace korvane::plist
