/*
 * Starts with the titles from the string table and appends the stored fields as they are, so no
 * rows still yield the header line, and an empty status leaves a tab before the newline.
 */
#include "core/infected/InfectedListCopy.h"

#include "platform/base/StringTable.h"

namespace korvane::core {

std::string InfectedListCopy::text(const InfectedList& list, const std::vector<std::size_t>& rows,
                                   const char* fileColumnKey) {
  std::string text = strings::text(fileColumnKey) + "\t" + strings::text("INFECTION_NAME") + "\t" +
                     strings::text("STATUS") + "\n";
  for (const std::size_t row : rows) {
    if (row >= list.size()) continue;
    const InfectedFileRecord& record = list.at(row);
    text += record.filePath + "\t" + record.infectionName + "\t" + record.status + "\n";
  }
  return text;
}

}  // namespace korvane::core
