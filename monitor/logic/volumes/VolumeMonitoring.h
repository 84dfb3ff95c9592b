#pragma once
// New volumes, when "SentryScanVolumes" is on: one with at most 100 MiB in use
// is queued for scanning at once (the mount point as one path, through the
// monitor's filter); a larger one, an empty one or one that cannot be measured
// only after the user agrees. "NEVER" (offered only when the volume has a UUID)
// adds the UUID to "ignoredUUIDs" in the monitor's own domain, and that
// volume is never asked about again. Unmounts change nothing.
//
// Only real new volumes count: not what the system mounts for itself (hidden),
// not a bind mount of what is mounted already, and not the mounts container
// runtimes make in their folders (an overlay and a tmpfs per container start).
//
// Questions come one at a time: mounts reported while one is open wait for
// their turn.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/Alerts.h"
#include "desktop/ports/MountEvents.h"
#include "monitor/logic/SentryCore.h"

namespace korvane::monitor {

class VolumeMonitoring {
 public:
  static constexpr std::uint64_t kScanWithoutAskingUpTo = 104857600;  // bytes in use

  VolumeMonitoring(SentryCore& core, desktop::Alerts& alerts, desktop::MountEvents& mounts,
                   std::function<void(const std::string& path)> addToWaitingList, std::string homeFolder = {});

  // Whether a mount is a volume of its own that the user put there.
  bool isNewVolume(const fs::Volume& volume) const;
  ~VolumeMonitoring();
  VolumeMonitoring(const VolumeMonitoring&) = delete;
  VolumeMonitoring& operator=(const VolumeMonitoring&) = delete;

  // Subscribes to mount events; a second call while subscribed changes nothing.
  void monitorForNewVolumes();
  // Ends the subscription (quit).
  void stopMonitoring();
  bool subscribed() const { return subscribed_; }

  void volumesChanged(const std::vector<fs::MountEvent>& events);
  bool shouldIgnoreVolumeWithUUID(const std::optional<std::string>& uuid) const;
  void ignoreVolumeWithUUID(const std::string& uuid, const std::string& name);

 private:
  void volumeMounted(const fs::Volume& volume);

  SentryCore& core_;
  desktop::Alerts& alerts_;
  desktop::MountEvents& mounts_;
  std::function<void(const std::string&)> addToWaitingList_;
  std::string homeFolder_;
  bool subscribed_ = false;
  std::deque<fs::Volume> waiting_;
  bool asking_ = false;
};

}  // namespace korvane::monitor
