#pragma once
// The rows as one JSON object: "defs", "schedule" (null when no scan is
// scheduled), "monitor", "malware".
#include <string>

#include "widget/StatusRows.h"

namespace korvane::widget {

// One line of compact JSON; bytes that are not valid UTF-8 become U+FFFD.
std::string statusJson(const StatusRows& rows);

}  // namespace korvane::widget
