#include "monitor/logic/volumes/VolumeMonitoring.h"

#include <array>
#include <string_view>

#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {
namespace {

// Where container runtimes mount each container's file systems, for the system
// and (rootless) below the home folder.
constexpr std::array<std::string_view, 11> kContainerFolders = {
    "/var/lib/docker",   "/var/lib/containers", "/var/lib/containerd", "/var/lib/kubelet",
    "/var/lib/lxc",      "/var/lib/lxd",        "/var/snap/lxd",       "/var/lib/incus",
    "/var/lib/machines", "/var/lib/rancher",    "/run/containerd"};
constexpr std::array<std::string_view, 2> kHomeContainerFolders = {".local/share/containers", ".local/share/docker"};

bool isAtOrBelow(const std::string& path, std::string_view folder) {
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

VolumeMonitoring::VolumeMonitoring(SentryCore& core, desktop::Alerts& alerts, desktop::MountEvents& mounts,
                                   std::function<void(const std::string& path)> addToWaitingList,
                                   std::string homeFolder)
    : core_(core),
      alerts_(alerts),
      mounts_(mounts),
      addToWaitingList_(std::move(addToWaitingList)),
      homeFolder_(std::move(homeFolder)) {}

bool VolumeMonitoring::isNewVolume(const fs::Volume& volume) const {
  if (volume.hidden || volume.repeatsAMount) return false;
  for (std::string_view folder : kContainerFolders) {
    if (isAtOrBelow(volume.mountPoint, folder)) return false;
  }
  if (!homeFolder_.empty()) {
    for (std::string_view folder : kHomeContainerFolders) {
      if (isAtOrBelow(volume.mountPoint, homeFolder_ + "/" + std::string(folder))) return false;
    }
  }
  return true;
}

VolumeMonitoring::~VolumeMonitoring() { stopMonitoring(); }

void VolumeMonitoring::monitorForNewVolumes() {
  if (subscribed_) return;
  subscribed_ = mounts_.subscribe([this](const std::vector<fs::MountEvent>& events) { volumesChanged(events); });
}

void VolumeMonitoring::stopMonitoring() {
  if (!subscribed_) return;
  mounts_.unsubscribe();
  subscribed_ = false;
  waiting_.clear();
}

void VolumeMonitoring::volumesChanged(const std::vector<fs::MountEvent>& events) {
  for (const fs::MountEvent& event : events) {
    if (event.kind == fs::MountEvent::Kind::Mounted && isNewVolume(event.volume)) waiting_.push_back(event.volume);
  }
  // A question is open (its modal loop delivered this): the new ones wait their turn.
  if (asking_) return;
  asking_ = true;
  while (!waiting_.empty()) {
    const fs::Volume volume = std::move(waiting_.front());
    waiting_.pop_front();
    volumeMounted(volume);
  }
  asking_ = false;
}

void VolumeMonitoring::volumeMounted(const fs::Volume& volume) {
  const std::string& mountPoint = volume.mountPoint;
  // One whose mount point had gone when it was measured is not worth a
  // question. Nothing is looked at here: this is the loop's thread, and a
  // volume that did not answer would hold it as long as it does not.
  if (volume.gone) {
    systemlog::write("Volume " + text::visibleText(mountPoint) + " was gone before it could be read; not scanned");
    return;
  }
  if (shouldIgnoreVolumeWithUUID(volume.uuid)) return;
  const std::uint64_t used = volume.totalBytes - volume.freeBytes;
  if (used <= kScanWithoutAskingUpTo && volume.totalBytes != volume.freeBytes) {
    addToWaitingList_(mountPoint);
    return;
  }
  // A label can hold line breaks and bytes that are no text: shown and stored readable.
  const std::string name = text::visibleText(volume.name);
  desktop::Alert alert;
  alert.title = strings::text("REALLY_SCAN");
  alert.message = text::format(strings::text("REALLY_SCAN_MESSAGE"), {name});
  alert.defaultButton = strings::text("YES");
  alert.alternateButton = strings::text("NO");
  if (volume.uuid) alert.otherButton = strings::text("NEVER");
  const int answer = alerts_.runModal(alert);
  if (answer == desktop::alert_result::kDefault) {
    addToWaitingList_(mountPoint);
  } else if (answer == desktop::alert_result::kOther && volume.uuid) {
    ignoreVolumeWithUUID(*volume.uuid, name);
  }
}

bool VolumeMonitoring::shouldIgnoreVolumeWithUUID(const std::optional<std::string>& uuid) const {
  if (!uuid) return false;
  const auto ignored = core_.preference(keys::kIgnoredUUIDs);
  if (!ignored || ignored->find(*uuid) == nullptr) return false;
  systemlog::write(text::format("ignoring volume %@", {*uuid}));
  return true;
}

void VolumeMonitoring::ignoreVolumeWithUUID(const std::string& uuid, const std::string& name) {
  plist::Dictionary ignored;
  if (const auto stored = core_.preference(keys::kIgnoredUUIDs)) {
    if (const plist::Dictionary* entries = stored->dictionary()) ignored = *entries;
  }
  ignored[uuid] = plist::Value(name);
  core_.storeOwnPreference(keys::kIgnoredUUIDs, plist::Value(std::move(ignored)));
}

}  // namespace korvane::monitor
