#pragma once
// Volumes being mounted and unmounted, as the desktop reports them. Hidden
// mounts (kernel file systems, mounts below /proc, /sys, /dev and /run but
// /run/media) are left out. The handler runs on the main thread.
#include <functional>
#include <vector>

#include "platform/fs/MountWatcher.h"

namespace korvane::desktop {

class MountEvents {
 public:
  using Handler = std::function<void(const std::vector<fs::MountEvent>& events)>;
  virtual ~MountEvents() = default;
  // From now on, until unsubscribe; false when mounts cannot be watched (said in the system log).
  virtual bool subscribe(Handler handler) = 0;
  virtual void unsubscribe() = 0;
};

}  // namespace korvane::desktop
