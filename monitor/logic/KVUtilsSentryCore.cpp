#include "monitor/logic/KVUtilsSentryCore.h"

namespace korvane::monitor {

void KVUtilsSentryCore::prepareScanExclusions() {
  utils_.determineQuarantineSettings();
  utils_.determineWhatToExcludeFromThisScan();
}

std::optional<std::string> KVUtilsSentryCore::quarantineFolder() {
  utils_.determineQuarantineSettings();
  return utils_.quarantineLocation();
}

void KVUtilsSentryCore::storeOwnPreference(const std::string& key, plist::Value value) {
  // Through the store's values: the monitor's own domain, not the shared one.
  utils_.preferences().preferences()->setValue(key, std::move(value));
  utils_.syncPrefs();
}

void KVUtilsSentryCore::removeOwnPreferences(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) utils_.preferences().preferences()->setValue(key, std::nullopt);
  utils_.syncPrefs();
}

void KVUtilsSentryCore::notify(const std::string& message) {
  if (message.empty()) return;
  utils_.postToNotificationCenterWithTitle({}, message);
}

}  // namespace korvane::monitor
