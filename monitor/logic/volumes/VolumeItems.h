#pragma once
// Keeps volumes out of batches nobody agreed to: a folder made inside a watched
// folder and then mounted (a stick under /media/USER) reaches the dispatcher
// as a new folder, and scanning it would scan the whole volume without the
// question of the volume rules, or with "SentryScanVolumes" off. A batch item
// that is a mount point now is scanned only when the volume rules queued it or
// it is a watched folder itself. Reads only the kernel's mount table.
#include <set>
#include <string>
#include <vector>

#include "platform/fs/MountTable.h"

namespace korvane::monitor {

class VolumeItems {
 public:
  // The volume rules queued this mount point.
  void admit(const std::string& mountPoint) { admitted_.insert(mountPoint); }

  // The batch without the mount points of table that were neither admitted
  // nor watched; those are said in the system log.
  std::vector<std::string> withoutUnaskedVolumes(std::vector<std::string> batch,
                                                 const std::vector<std::string>& watchedFolders,
                                                 const std::vector<fs::MountEntry>& table);

 private:
  std::set<std::string> admitted_;
};

}  // namespace korvane::monitor
