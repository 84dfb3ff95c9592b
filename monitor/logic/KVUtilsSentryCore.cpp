/*
 * Passes the monitor's requests on to KVUtils and its preferences. Values of the monitor's own go
 * through the preferences controller and syncPrefs, while shared records go through a separate
 * UserDefaults for identifiers::kApp on the same store.
 */
#include "monitor/logic/KVUtilsSentryCore.h"

#include "core/prefs/KVPreferences.h"
#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/DefaultsController.h"
#include "platform/prefs/UserDefaults.h"

namespace korvane::monitor {

void KVUtilsSentryCore::prepareScanExclusions() {
  utils_.determineQuarantineSettings();
  utils_.determineWhatToExcludeFromThisScan();
}

std::optional<std::string> KVUtilsSentryCore::quarantineFolder() {
  // Determined again on each call, so the folder returned does not rest on an earlier reading of
  // the settings.
  utils_.determineQuarantineSettings();
  return utils_.quarantineLocation();
}

void KVUtilsSentryCore::storeOwnPreference(const std::string& key, plist::Value value) {
  // Through the store's values: the monitor's own domain, not the shared one.
  utils_.preferences().preferences()->setValue(key, std::move(value));
  utils_.syncPrefs();
}

void KVUtilsSentryCore::removeOwnPreferences(const std::vector<std::string>& keys) {
  // An empty optional in place of a value removes the key. One sync after the loop covers all the
  // keys.
  for (const std::string& key : keys) utils_.preferences().preferences()->setValue(key, std::nullopt);
  utils_.syncPrefs();
}

void KVUtilsSentryCore::storeSharedRecord(const std::string& key, plist::Value value) {
  prefs::UserDefaults shared(identifiers::kApp, utils_.preferences().preferences()->defaults()->store());
  shared.set(key, std::move(value));
  // A failed save is only logged; the caller gets no sign of it.
  if (const auto error = shared.synchronize())
    systemlog::write("The shared record " + key + " was not saved: " + *error);
}

void KVUtilsSentryCore::notify(const std::string& message) {
  if (message.empty()) return;
  utils_.postToNotificationCenterWithTitle({}, message);
}

}  // namespace korvane::monitor
