#pragma once
// Reports mounts and unmounts as they happen, from the kernel's change
// notification on /proc/self/mountinfo (poll() reports POLLPRI | POLLERR after
// every change of the mount table); nothing is polled on a timer.
//
// A Qt program watches fd() with a QSocketNotifier of type Exception and calls
// takeChanges() when it fires; a plain program calls waitForChanges().
#include <string>
#include <vector>

#include "platform/fs/MountTable.h"
#include "platform/fs/VolumeInfo.h"

namespace korvane::fs {

struct MountEvent {
  enum class Kind { Mounted, Unmounted };
  Kind kind = Kind::Mounted;
  // Mounted: described when the event is taken (sizes, name, UUID).
  // Unmounted: mount point, source, type and name; sizes are 0.
  Volume volume;
};

// A change of the table, not yet described (describing may wait on the volume).
struct MountChange {
  MountEvent::Kind kind = MountEvent::Kind::Mounted;
  MountEntry entry;
};

class MountWatcher {
 public:
  // Opens the table and takes its current contents as the starting point.
  explicit MountWatcher(std::string mountInfoPath = "/proc/self/mountinfo", std::string diskFolder = "/dev/disk");
  ~MountWatcher();
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;

  // -1 when the table could not be opened; error() then says why.
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

  // Re-reads the table and answers what changed since the last call: unmounts
  // first, then mounts, each in table order. Hidden mounts (MountTable::isHidden)
  // are reported too, with volume.hidden set.
  std::vector<MountEvent> takeChanges();
  // The same changes, in the same order, undescribed: reading the table never
  // waits on a volume, describing one may (see MountDescriber).
  std::vector<MountChange> takeTableChanges();
  // Describes a change as takeChanges does, here and now.
  MountEvent describe(const MountChange& change) const;
  const std::string& diskFolder() const { return diskFolder_; }

  // poll()s the descriptor for at most timeoutMs (-1: no limit), then takeChanges().
  std::vector<MountEvent> waitForChanges(int timeoutMs);

  const std::vector<MountEntry>& current() const { return current_; }

 private:
  std::string readTable();

  std::string path_;
  std::string diskFolder_;
  int fd_ = -1;
  std::string error_;
  std::vector<MountEntry> current_;
};

}  // namespace korvane::fs
