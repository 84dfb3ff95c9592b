#pragma once
// The clipboard text of selected infected-list rows, for both programs: a
// header line of the three column titles, then one line per row in the order
// given: "filePath", "infectionName" and "status", tab-separated. The main
// application heads the first column "FILE", the monitor "FILE_NAME".
#include <cstddef>
#include <string>
#include <vector>

#include "core/infected/InfectedList.h"

namespace korvane::core {

class InfectedListCopy {
 public:
  // Rows past the end are passed over.
  static std::string text(const InfectedList& list, const std::vector<std::size_t>& rows, const char* fileColumnKey);
};

}  // namespace korvane::core
