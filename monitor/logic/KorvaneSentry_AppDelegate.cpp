#include "monitor/logic/KorvaneSentry_AppDelegate.h"

namespace korvane::monitor {

KorvaneSentry_AppDelegate::KorvaneSentry_AppDelegate(SentryPorts ports, const CoreFactory& coreFactory)
    : core_(coreFactory(*this)),
      dispatcher_(*this, ports.loop),
      watching_(ports.loop, state_, dispatcher_, *core_, ports.status, ports.watchEnvironment,
                {[this] { lifecycle_.nothingToWatch(); }, ports.watchesReady}),
      batches_(state_, dispatcher_, *core_, ports.status, ports.alerts),
      lifecycle_({ports.loop, *core_, state_, watching_, ports.status, ports.alerts, ports.notifications,
                  ports.workspace, ports.feedback, ports.program}),
      detections_({*core_, ports.status, ports.alerts, ports.workspace, ports.feedback, ports.userNotifications}) {}

KorvaneSentry_AppDelegate::~KorvaneSentry_AppDelegate() = default;

void KorvaneSentry_AppDelegate::applicationDidFinishLaunching() {
  wantScanStatusUpdates_ = false;
  wantUpdatePercentages_ = true;
  lifecycle_.applicationDidFinishLaunching();
}

desktop::SessionEventHandlers KorvaneSentry_AppDelegate::sessionEventHandlers() {
  return {[this] { lifecycle_.goingToSleep(); }, [this] { lifecycle_.wakingUp(); },
          [this] { lifecycle_.sessionResignedActive(); }, [this] { lifecycle_.sessionBecameActive(); },
          [this] { lifecycle_.powerOff(); }};
}

void KorvaneSentry_AppDelegate::infectionFound(const std::string& infectionName, const std::string& inFile) {
  detections_.infectionFound(infectionName, inFile);
}

}  // namespace korvane::monitor
