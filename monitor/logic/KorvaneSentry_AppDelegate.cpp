/*
 * Joins the monitor's collaborators and forwards calls between them. Watched paths reach the
 * dispatcher, which asks for a scan through this object; the batches run it on the core, and the
 * core reports back here as its delegate. The collaborators share state_ and the core, and the
 * callbacks set up in the constructor link those that do not know each other.
 */
#include "monitor/logic/KorvaneSentry_AppDelegate.h"

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

namespace korvane::monitor {

// The factory receives this object before the dispatcher and the other collaborators exist, so it
// may store the reference but must not call through it yet.
KorvaneSentry_AppDelegate::KorvaneSentry_AppDelegate(SentryPorts ports, const CoreFactory& coreFactory)
    : core_(coreFactory(*this)),
      dispatcher_(*this, ports.loop),
      watching_(ports.loop, state_, dispatcher_, *core_, ports.status, ports.watchEnvironment,
                {[this] { lifecycle_.nothingToWatch(); }, ports.watchesReady,
                 [this] {
                   // volumes_ is made last, in the constructor's body, and stays null without a
                   // mounts port, hence the test here and in the quitting callback.
                   if (volumes_) volumes_->monitorForNewVolumes();
                 },
                 ports.fallbackToolUsable, ports.fallbackStarted}),
      batches_(state_, dispatcher_, *core_, ports.status, ports.alerts, ports.loop),
      heapRelease_(ports.loop,
                   [this] {
                     // Memory counts as releasable when nothing waits, nothing is ready and no
                     // scan runs; one queued path is enough to hold it back.
                     return dispatcher_.waitingList().empty() && dispatcher_.readyList().empty() && !core_->scanning();
                   }),
      updates_(ports.loop, *core_, ports.alerts, ports.workspace, ports.updateCheck, ports.clock),
      lifecycle_({ports.loop, *core_, state_, watching_, ports.status, ports.alerts, ports.notifications,
                  ports.workspace, ports.feedback, ports.program, [this] { updates_.scheduleChecks(); },
                  [this] {
                    updates_.quitting();
                    if (volumes_) volumes_->stopMonitoring();
                  }}),
      detections_(
          {*core_, ports.status, ports.alerts, ports.workspace, ports.feedback, ports.userNotifications, &ports.loop}) {
  batches_.setAfterBurst([this] { heapRelease_.releaseSoon(); });
  batches_.setInfectionFound(
      [this](const std::string& name, const std::string& path) { detections_.infectionFound(name, path); });
  batches_.setBatchFilter([this](std::vector<std::string> batch) {
    // The mount table is read afresh for each batch, so volumes mounted or removed since the last
    // one are taken into account.
    return volumeItems_.withoutUnaskedVolumes(std::move(batch), watching_.watchedFolders(), fs::MountTable::read());
  });
  if (ports.mounts != nullptr) {
    volumes_ = std::make_unique<VolumeMonitoring>(
        *core_, ports.alerts, *ports.mounts,
        [this](const std::string& path) {
          // Admitted before it is queued, so the batch filter already knows the path when a batch
          // containing it is formed.
          volumeItems_.admit(path);
          watching_.addToWaitingList(path);
        },
        ports.watchEnvironment.homeFolder);
  }
}

KorvaneSentry_AppDelegate::~KorvaneSentry_AppDelegate() = default;

void KorvaneSentry_AppDelegate::applicationDidFinishLaunching() {
  wantScanStatusUpdates_ = false;
  wantUpdatePercentages_ = true;
  lifecycle_.applicationDidFinishLaunching();
}

desktop::SessionEventHandlers KorvaneSentry_AppDelegate::sessionEventHandlers() {
  // The handlers are matched by position: sleep, wake, session resigned, session active, power
  // off. They capture this object, which must outlive whoever holds them.
  return {[this] { lifecycle_.goingToSleep(); }, [this] { lifecycle_.wakingUp(); },
          [this] { lifecycle_.sessionResignedActive(); }, [this] { lifecycle_.sessionBecameActive(); },
          [this] { lifecycle_.powerOff(); }};
}

void KorvaneSentry_AppDelegate::infectionFound(const std::string& infectionName, const std::string& inFile) {
  detections_.infectionFound(infectionName, inFile);
}

}  // namespace korvane::monitor
