/*
 * Walks the infected list once and compares each quarantined row with what lstat finds at its held
 * path and its found path, then updates the row or marks it for removal.
 */
#include "core/infected/QuarantineListSync.h"

#include <sys/stat.h>

#include <vector>

#include "core/infected/InfectedFileActions.h"
#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

bool present(const std::string& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0;
}

}  // namespace

int followQuarantine(InfectedFileActions& actions) {
  InfectedList& list = actions.list();
  std::string quarantined = strings::text("QUARANTINED");
  if (quarantined.empty()) quarantined = "Quarantined";
  // Rows are only collected during the walk: removing row 2 at once would shift row 3 into its
  // place and the loop would pass over it.
  std::vector<std::size_t> gone;
  int changed = 0;
  for (std::size_t row = 0; row < list.size(); ++row) {
    const InfectedFileRecord& record = list.at(row);
    if (record.status != quarantined || !record.originalFilePath || record.originalFilePath->empty()) continue;
    if (actions.isMoving(record.filePath) || present(record.filePath)) continue;
    if (present(*record.originalFilePath)) {
      // A copy, because record refers to the row that update replaces.
      InfectedFileRecord back = record;
      back.status.clear();
      back.filePath = *record.originalFilePath;
      back.originalFilePath = std::string();
      list.update(row, back);
      ++changed;
    } else {
      gone.push_back(row);
    }
  }
  changed += static_cast<int>(gone.size());
  list.remove(gone);
  return changed;
}

}  // namespace korvane::core
