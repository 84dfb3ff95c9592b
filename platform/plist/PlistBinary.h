#pragma once
// The binary form of property lists ("bplist00"), as desktop tools write it.
// Read only: the suite writes XML. Every offset, length and reference is
// checked against the document, references may not loop, and shared objects
// cannot blow the result up: at most 4 Mi values and 64 MiB in memory, texts
// and data included. A broken document gives a ReadError.
#include <string_view>

#include "platform/plist/PlistReadResult.h"

namespace korvane::plist {

inline constexpr std::string_view kBinaryMagic = "bplist00";

ReadResult readBinary(std::string_view document);

}  // namespace korvane::plist
