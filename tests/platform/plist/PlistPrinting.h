#pragma once
// Lets test failures show property-list values as XML rather than bytes.
#include <ostream>

#include "platform/plist/PlistXml.h"

namespace korvane::plist {

inline void PrintTo(const Value& value, std::ostream* out) {
  const auto written = writeXml(value);
  *out << (written.error ? "<value XML cannot carry: " + *written.error + ">" : written.document);
}

}  // namespace korvane::plist
