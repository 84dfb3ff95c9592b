/*
 * Filters a batch by comparing its paths, as exact text, with the mount table and the watched
 * folders, keeping the order of what remains.
 */
#include "monitor/logic/volumes/VolumeItems.h"

#include <algorithm>

#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {

std::vector<std::string> VolumeItems::withoutUnaskedVolumes(std::vector<std::string> batch,
                                                            const std::vector<std::string>& watchedFolders,
                                                            const std::vector<fs::MountEntry>& table) {
  std::set<std::string> mountPoints;
  for (const fs::MountEntry& entry : table) mountPoints.insert(entry.mountPoint);
  std::vector<std::string> kept;
  kept.reserve(batch.size());
  for (std::string& path : batch) {
    const bool watched = std::find(watchedFolders.begin(), watchedFolders.end(), path) != watchedFolders.end();
    // The order matters: erase() runs only for a mount point that is not watched, and it uses the
    // admission up. Admitted once and listed twice, a volume is kept the first time and dropped
    // the second.
    if (mountPoints.count(path) == 0 || watched || admitted_.erase(path) > 0) {
      kept.push_back(std::move(path));
      continue;
    }
    systemlog::write("Volume " + text::visibleText(path) +
                     " was mounted inside a watched folder; not scanned without the volume question");
  }
  return kept;
}

}  // namespace korvane::monitor
