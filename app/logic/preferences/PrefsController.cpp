/*
 * Keeps two sets of values apart: the window's edits in session_ and the saved ones reached
 * through parts_.utils. savePrefs corrects and writes the session, savePrefsWithoutWindow corrects
 * and writes the store, and both end in applySideEffects, which reads the store and so has to
 * follow a successful write. outside_ brings changes saved elsewhere into the session through
 * takeUp, and is rebased once the session's edits were dropped or written. view_ is null until
 * openPrefs makes the window, so the other methods test it first.
 */
#include "app/logic/preferences/PrefsController.h"

#include "app/logic/logs/LogCommands.h"
#include "app/logic/schedule/ScheduleController.h"
#include "app/logic/sentry/SentryControl.h"
#include "app/logic/views/Console.h"
#include "core/controller/KVUtils.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "desktop/ports/Workspace.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/plist/PathValue.h"
#include "platform/prefs/EditSession.h"

namespace korvane::app {
namespace keys = core::keys;

// Members are initialised in the order the class declares them, so parts_ has to stay ahead of
// session_, whose initialiser already uses it. outside_ is given the store's reader, not the
// session's.
PrefsController::PrefsController(Parts parts)
    : parts_(parts),
      session_(parts_.utils.preferences().beginEditSession()),
      outside_([this](const std::string& key) { return parts_.utils.readPreferenceForKey(key); }) {
  outside_.rebase();
}

// The timer's callback holds this, so a restart still waiting is cancelled with the controller and
// the monitor is not told.
PrefsController::~PrefsController() {
  if (restartTimer_ != 0) parts_.mainThread.cancel(restartTimer_);
}

// ---- the application's entry points ----

void PrefsController::openPrefs() {
  // The window always opens on the saved values.
  session_->cancel();
  outside_.rebase();
  quarantinePathForGUI_.reset();
  // The factory is asked again at each opening until it gives a window. The pointer is borrowed:
  // nothing here deletes it.
  if (view_ == nullptr) {
    systemProfileInformationArray(true);
    view_ = factory_ ? factory_(*this) : nullptr;
    if (view_ == nullptr) {
      parts_.console.appendToConsole(strings::text("PREFS_ERROR"));
      return;
    }
    // Only a newly made window starts on the general pane; a later opening keeps the pane last
    // shown.
    changeView(prefs_panes::rowOf(PrefsPane::General).identifier);
  }
  view_->reloadValues();
  view_->bringToFront();
}

void PrefsController::openPrefsFromSentry() {
  openPrefs();
  if (view_ != nullptr) openSentryPrefs();
}

// Takes read and write as functions so that the same rules serve the session and the store. An
// absent switch counts as off. With both monitor switches on and no folder, the first step clears
// both and the second also clears quarantining for scans; trashing alone with no folder stays on.
void PrefsController::applyCorrections(const std::function<std::optional<plist::Value>(const std::string&)>& read,
                                       const std::function<void(const std::string&, plist::Value)>& write) {
  const auto isTrue = [&](const char* key) {
    const auto value = read(key);
    return value && value->boolValue();
  };
  if (isTrue(keys::kSentryQuarantineFiles) && isTrue(keys::kSentryTrashFiles)) {
    write(keys::kSentryQuarantineFiles, plist::Value(false));
    write(keys::kSentryTrashFiles, plist::Value(false));
  }
  if (!read(keys::kQuarantineFolder)) {
    write(keys::kQuarantineInfected, plist::Value(false));
    write(keys::kSentryQuarantineFiles, plist::Value(false));
  }
}

void PrefsController::savePrefs() {
  // What was saved from elsewhere since the window took it up is kept.
  outside_.takeUp(*session_);
  // Runs after takeUp, to judge the merged values, and before save, so that its own changes are
  // written too.
  applyCorrections([this](const std::string& key) { return session_->value(key); },
                   [this](const std::string& key, plist::Value value) { session_->setValue(key, std::move(value)); });
  if (auto error = session_->save()) {
    systemlog::write("The preferences could not be saved: " + *error);
    if (view_ != nullptr) {
      view_->reloadValues();
      view_->showSaveError(strings::format("PREFS_SAVE_FAILED", {*error}));
    }
    return;
  }
  // Whatever else waits in the store (an exclusion made from the infected list) goes with it.
  parts_.utils.syncPrefs();
  outside_.rebase();
  quarantinePathForGUI_.reset();
  if (view_ != nullptr) view_->hide();
  applySideEffects();
}

prefs::CommitError PrefsController::savePrefsWithoutWindow() {
  core::KVUtils& utils = parts_.utils;
  // Works on the store directly, so unsaved edits in the window neither count here nor get
  // written.
  applyCorrections([&utils](const std::string& key) { return utils.readPreferenceForKey(key); },
                   [&utils](const std::string& key, plist::Value value) { utils.setPreference(value, key); });
  if (auto error = utils.syncPrefs()) {
    systemlog::write("The preferences could not be saved: " + *error);
    return error;
  }
  // An open window shows the new values; its own edits stay.
  if (view_ != nullptr) {
    outside_.takeUp(*session_);
    view_->reloadValues();
  }
  applySideEffects();
  return std::nullopt;
}

void PrefsController::applySideEffects() {
  // Saves in quick succession share one restart: with saves at 0 ms and 600 ms the first timer is
  // cancelled and updateSentry runs once, at about 1600 ms.
  if (restartTimer_ != 0) parts_.mainThread.cancel(restartTimer_);
  restartTimer_ = parts_.mainThread.startTimer(kSentryRestartDelay, [this] {
    restartTimer_ = 0;
    parts_.sentry.updateSentry();
  });
  parts_.schedule.saveSchedule();
  if (parts_.saved) parts_.saved();

  core::KVPreferences& preferences = parts_.utils.preferences();
  if (parts_.loginItem != nullptr) {
    if (preferences.boolForKey(keys::kLaunchSentryAtLogin)) {
      if (auto error = parts_.loginItem->add()) systemlog::write("The monitor's login item was not added: " + *error);
      parts_.sentry.openSentry();
    } else if (auto error = parts_.loginItem->remove()) {
      systemlog::write("The monitor's login item was not removed: " + *error);
    }
  }
  // Only an absolute path names a log; anything else leaves the engine's own.
  if (const auto log = preferences.pathForKey(keys::kPathToUpdateLog)) {
    const std::string expanded = paths::expandTilde(*log);
    // Tested after the tilde is expanded, so a path under ~ can pass while a relative one cannot.
    // The empty check comes first because front() on an empty string is undefined.
    if (!expanded.empty() && expanded.front() == '/') parts_.utils.setUpdateLogPath(expanded);
  }
}

void PrefsController::revertPrefs() {
  session_->cancel();
  outside_.rebase();
  quarantinePathForGUI_.reset();
  if (view_ != nullptr) {
    view_->reloadValues();
    view_->hide();
  }
}

// ---- the window's ----

void PrefsController::changeView(const std::string& identifier) {
  const PrefsPaneRow& row = prefs_panes::rowForIdentifier(identifier);
  if (view_ == nullptr) return;
  if (row.pane == PrefsPane::Logging) {
    view_->setLogButtonsEnabled(parts_.logs.canOpenScanLog(), parts_.logs.canOpenUpdateLog());
  }
  pane_ = row.pane;
  view_->showPane(row.pane);
}

const std::vector<FeedParameter>& PrefsController::systemProfileInformationArray(bool takeNow) {
  // A flag marks the profile as taken, since an empty one counts too. Without a source the flag
  // stays false, and a later call can still take it.
  if (takeNow && !profileTaken_ && profileSource_) {
    profile_ = profileSource_();
    profileTaken_ = true;
  }
  return profile_;
}

std::string PrefsController::storeFile() const {
  const auto defaults = parts_.utils.preferences().preferences()->defaults();
  return defaults->store()->pathOfDomain(defaults->ownDomain());
}

void PrefsController::openSentryPrefs() { changeView(prefs_panes::rowOf(PrefsPane::Sentry).identifier); }

// Reads the session once and keeps the answer, an empty one included, until a save, a cancel or an
// opening resets it. The folder may be stored as a dictionary holding the path under
// kQuarantinePath or as a bare path value, hence the two branches.
const std::string& PrefsController::quarantinePathForGUI() {
  if (!quarantinePathForGUI_) {
    const auto stored = session_->value(keys::kQuarantineFolder);
    const plist::Value* value = stored ? &*stored : nullptr;
    if (value != nullptr && value->dictionary() != nullptr)
      quarantinePathForGUI_ = plist::pathInRecord(value, keys::kQuarantinePath).value_or("");
    else
      quarantinePathForGUI_ = plist::pathFromValue(value).value_or("");
  }
  return *quarantinePathForGUI_;
}

void PrefsController::setQuarantineFolder() {
  if (view_ == nullptr) return;
  view_->chooseFolder([this](const std::string& path) { quarantineFolderChosen(path); });
}

void PrefsController::quarantineFolderChosen(const std::string& path) {
  if (path.empty()) return;
  quarantinePathForGUI_ = path;
  // The session gets the path with the home folder shortened, such as ~/Quarantine, while the
  // cached text keeps the full path for display. Neither reaches the store before Save.
  session_->setValue(keys::kQuarantineFolder, core::quarantineFolderValue(paths::abbreviateWithTilde(path)));
  session_->setValue(keys::kQuarantineInfected, plist::Value(true));
  if (view_ != nullptr) view_->reloadValues();
}

void PrefsController::openQuarantineFolder() {
  // Read from the session, so a folder just chosen opens even before it is saved.
  const auto stored = session_->value(keys::kQuarantineFolder);
  const auto folder = core::KVPreferences::quarantineFolderFrom(stored ? &*stored : nullptr);
  if (!folder || parts_.workspace == nullptr) return;
  parts_.workspace->openFile(*folder, [](bool ok, const std::string& error) {
    if (!ok) systemlog::write("The quarantine folder could not be opened: " + error);
  });
}

void PrefsController::openScanLog() { parts_.logs.openScanLog(false); }

void PrefsController::openUpdateLog() { parts_.logs.openUpdateLog(); }

void PrefsController::openRegexTutorial() {
  if (parts_.workspace == nullptr || parts_.regexTutorialPage.empty()) return;
  parts_.workspace->openFile(parts_.regexTutorialPage, [](bool ok, const std::string& error) {
    if (!ok) systemlog::write("The page on regular expressions could not be opened: " + error);
  });
}

}  // namespace korvane::app
