#pragma once
// Dates in the text form of XML property lists: "2001-03-24T15:45:00Z" (UTC).
// A date with a fractional second keeps it ("...:00.25Z") so that it reads
// back to the same value; a whole-second date has the plain standard form.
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
