/*
 * Takes the application from launch to a usable state and keeps the verdict on whether the engine
 * can scan. applicationDidFinishLaunching leads to an engine check, directly or through the
 * licence sheet, and the result comes back through the engine callbacks. Those that judge the
 * engine set engineUsable_, then raise a sheet or go on to continueStartup or
 * goOnWithoutDefinitions; whichever of these two runs first clears startingUp_. Questions to the
 * user pass through the waitingSheets_ queue, and sheetDidEnd acts on the answers.
 */
#include "app/logic/startup/StartupGate.h"

#include <algorithm>
#include <exception>

#include "app/logic/startup/SheetTable.h"
#include "core/controller/KVUtils.h"
#include "core/donation/DonationReminder.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {
namespace keys = core::keys;

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

}  // namespace

StartupGate::StartupGate(core::KVUtils& utils, SheetView& sheets, StatusLine& status, StartupActions& actions,
                         std::int64_t buildNumber)
    : utils_(utils), sheets_(sheets), status_(status), actions_(actions), buildNumber_(buildNumber) {}

void StartupGate::applicationWillFinishLaunching(bool altHeld) {
  if (!altHeld) return;
  systemlog::write("option key pressed - force engine install prompt");
  engineNotFound();
}

// Can run twice in a launch. With a forced update check pending it returns before any set-up, and
// applicationUpdateCheckEnded calls it again once the check is over.
void StartupGate::applicationDidFinishLaunching() {
  if (forceKorvaneUpdateCheck_) {
    actions_.checkForApplicationUpdate();
    return;
  }
  try {
    scanImmediatelyAfterDefsUpdate_ = false;
    actions_.finishLaunchingSetup();
    // With build 120, a stored 120 or 125 goes straight to the engine check, while 119 or no value
    // brings up the licence sheet.
    const auto stored = utils_.readPreferenceForKey(keys::kBuildNumber);
    // Only a number counts: a text or a damaged value means "not accepted".
    if (stored && stored->isNumber() && !stored->is<bool>() && stored->integerValue() >= buildNumber_) {
      actions_.checkEngine();
    } else {
      present(sheet_tags::kLicence);
    }
  } catch (const std::exception& error) {
    systemlog::write(std::string("start-up failed: ") + error.what());
    for (int i = 0; i < 3; ++i) actions_.beep();
  }
}

// Before applicationDidFinishLaunching has run, setting the flag is enough, because that method
// starts the check itself. After start-up the check is asked for here.
void StartupGate::getUrl(const std::string& url) {
  if (lowered(url) != kUpdateUrl) return;
  forceKorvaneUpdateCheck_ = true;
  if (startingUp_) return;
  actions_.checkForApplicationUpdate();
}

void StartupGate::applicationUpdateCheckEnded(bool updateFound) {
  (void)updateFound;  // found or not, the program goes on the same way
  if (!forceKorvaneUpdateCheck_) return;
  // Cleared before start-up is resumed, or applicationDidFinishLaunching would ask for another
  // check instead of going on.
  forceKorvaneUpdateCheck_ = false;
  if (startingUp_) applicationDidFinishLaunching();
}

std::string StartupGate::whyEngineUnusable() const {
  if (engineUsable_) return {};
  // The reason is still empty until a first verdict has been set, which is how "not checked yet"
  // is told from a refusal.
  return whyEngineUnusable_.empty() ? strings::text("SCAN_REFUSED_NOT_CHECKED") : whyEngineUnusable_;
}

// The reason is stored as looked-up text, not as a key. whyNotKey is not read when usable is true,
// so callers pass "" then.
void StartupGate::setEngineUsable(bool usable, const char* whyNotKey) {
  engineUsable_ = usable;
  whyEngineUnusable_ = usable ? std::string() : strings::text(whyNotKey);
}

void StartupGate::engineNotFound() {
  setEngineUsable(false, "SCAN_REFUSED_NO_ENGINE");
  present(sheet_tags::kMissingEngine);
}

// If this sheet is already on screen or waiting, present drops the call and the new reason with
// it.
void StartupGate::engineStillMissing(const std::string& why) {
  setEngineUsable(false, "SCAN_REFUSED_NO_ENGINE");
  present(sheet_tags::kMissingEngine, why);
}

void StartupGate::offerPackages(const std::string& which) { present(sheet_tags::kInstallPackages, which); }

void StartupGate::offerRelaunch() { present(sheet_tags::kRelaunch); }

void StartupGate::engineFoundWithVersionString(const std::string& version) {
  // Set before continueStartup, which may start a scan of dragged files that depends on this
  // verdict.
  setEngineUsable(true, "");
  status_.setStatus(version);
  continueStartup();
  if (scanImmediatelyAfterDefsUpdate_) {
    scanImmediatelyAfterDefsUpdate_ = false;
    actions_.scanAfterDefinitionsUpdate();
  }
}

void StartupGate::needToUpdateDB(const std::string& status) {
  setEngineUsable(false, "SCAN_REFUSED_NO_DEFINITIONS");
  status_.setStatus(status);
  // definitionsAsked_ is not reset, so the sheet comes up once in the life of this object. While
  // it is up startingUp_ stays as it was; the answer moves start-up on.
  if (!definitionsAsked_) {
    definitionsAsked_ = true;
    present(sheet_tags::kMissingDefs);
    return;
  }
  // Asked already: the answer, or an update that failed, stands; trying again is the user's choice.
  goOnWithoutDefinitions();
}

void StartupGate::updateDeclined(bool usableEngine) {
  if (!usableEngine) {
    goOnWithoutDefinitions();
    return;
  }
  // A waiting scan comes before dragged files: when there is one, this call leaves the files
  // alone.
  if (scanImmediatelyAfterDefsUpdate_) {
    scanImmediatelyAfterDefsUpdate_ = false;
    actions_.scanWithoutUpdate();
    return;
  }
  // Files held for an update at launch are scanned with what is in place.
  if (!startingUp_ && actions_.hasDraggedFiles()) actions_.scanDraggedFiles();
}

// Dropping the waiting work happens on every call; the part below the startingUp_ test runs at
// most once. A launch that ends here skips the donation count and the update on launch, which
// belong to continueStartup.
void StartupGate::goOnWithoutDefinitions() {
  if (scanImmediatelyAfterDefsUpdate_) {
    scanImmediatelyAfterDefsUpdate_ = false;
    actions_.dropWaitingScan();
  }
  if (actions_.hasDraggedFiles()) actions_.dropDraggedFiles();
  if (!startingUp_) return;
  startingUp_ = false;
  enableBetaUpdates_ = utils_.preferences().boolForKey(keys::kEnableBetaUpdates);
  // The monitor that quit for an update comes back; it gates itself on the engine.
  if (utils_.preferences().boolForKey(keys::kSentryDidQuitForUpdate)) {
    actions_.launchSentry();
    // Removed once the monitor has been started, so that the next launch does not start it again.
    utils_.deletePreferenceForKey(keys::kSentryDidQuitForUpdate);
    utils_.syncPrefs();
  }
}

void StartupGate::needToUpdateEngineDisplayVersionString(const std::string& version) {
  setEngineUsable(true, "");  // old, but it scans
  status_.setStatus(version);
  if (!beenPromptedToUpdateEngine_) {
    beenPromptedToUpdateEngine_ = true;
    // Must be set before continueStartup, which then leaves the monitor stopped and keeps the
    // preference that asks for its return.
    panickingForNewEngine_ = true;
    present(sheet_tags::kOldEngine);
  }
  continueStartup();
}

// The first pass finishes start-up; later passes only scan dragged files. With update on launch
// set, the first pass returns early and holds the files, and the engine check after the update
// brings the second pass that scans them.
void StartupGate::continueStartup() {
  if (startingUp_) {
    startingUp_ = false;
    enableBetaUpdates_ = utils_.preferences().boolForKey(keys::kEnableBetaUpdates);
    runDonationReminder();
    if (!panickingForNewEngine_ && utils_.preferences().boolForKey(keys::kSentryDidQuitForUpdate)) {
      actions_.launchSentry();
      utils_.deletePreferenceForKey(keys::kSentryDidQuitForUpdate);
      utils_.syncPrefs();
    }
    if (utils_.preferences().boolForKey(keys::kUpdateDefsOnLaunch)) {
      actions_.updateDefinitions();
      return;
    }
  }
  if (actions_.hasDraggedFiles()) actions_.scanDraggedFiles();
}

// Reached only from the first pass of continueStartup, so a run counts as one launch at most.
void StartupGate::runDonationReminder() {
  if (core::DonationReminder::countLaunch(utils_.preferences())) present(sheet_tags::kBeggingWindow);
}

// The build number is stored and synced before the engine check goes on. Once 120 is accepted,
// build 120 no longer asks, but build 121 does.
void StartupGate::acceptLicence() {
  utils_.setPreference(plist::Value(buildNumber_), keys::kBuildNumber);
  core::DonationReminder::restartForNewBuild(utils_.preferences());
  utils_.syncPrefs();
  actions_.checkEngine();
}

// An answer without a branch does nothing: "not now" on the OldEngine or Relaunch sheet just
// closes it, as start-up does not wait for either.
void StartupGate::sheetDidEnd(const std::string& tag, int result) {
  const bool isDefault = result == 1, isAlternate = result == 0, isOther = result == -1;
  if (tag == sheet_tags::kBeggingWindow) {
    if (isDefault) {
      actions_.openDonationPage();
      core::DonationReminder::recordDonation(utils_.preferences());
    } else {
      utils_.syncPrefs();
    }
  } else if (tag == sheet_tags::kLicence) {
    if (isDefault) acceptLicence();
    if (isAlternate) actions_.quit();
  } else if (tag == sheet_tags::kMissingEngine || tag == sheet_tags::kOldEngine) {
    if (isDefault) actions_.installEngine();
    if (isAlternate && tag == sheet_tags::kMissingEngine) actions_.quit();
    if (isOther && tag == sheet_tags::kMissingEngine) actions_.openInstructionsThenQuit();
  } else if (tag == sheet_tags::kRelaunch) {
    if (isDefault) actions_.relaunchForNewVersion();
  } else if (tag == sheet_tags::kInstallPackages) {
    if (isDefault) actions_.installSystemPackages();
    if (isAlternate) actions_.quit();
  } else if (tag == sheet_tags::kMissingDefs) {
    if (isDefault) {
      actions_.updateDefinitions();
      // Going on without definitions here would drop the very work that is waiting for this
      // update.
      return;
    }
    if (isOther) actions_.openOfflineInstructions();
    goOnWithoutDefinitions();
  }
}

// Sheets are compared by tag alone, so a repeat with a different informativeText is dropped too.
void StartupGate::present(const std::string& tag, const std::string& informativeText) {
  // The same question twice in a row (Alt held and no engine found) is asked once.
  if (sheetShown_ && shownTag_ == tag) return;
  for (const auto& waiting : waitingSheets_) {
    if (waiting.first == tag) return;
  }
  waitingSheets_.emplace_back(tag, informativeText);
  if (!sheetShown_) showNextSheet();
}

void StartupGate::showNextSheet() {
  if (waitingSheets_.empty()) return;
  // Copied, not referenced, because pop_front destroys the queue's entry. The callback needs its
  // own copy of the tag as well, since it runs after this method has returned.
  const auto [tag, informativeText] = waitingSheets_.front();
  waitingSheets_.pop_front();
  sheetShown_ = true;
  shownTag_ = tag;
  sheets_.beginSheet(sheetFor(tag, informativeText), [this, tag](int result) {
    // Cleared before the handler runs, or a handler asking the same question again would have it
    // dropped as already on screen.
    sheetShown_ = false;
    sheetDidEnd(tag, result);
    showNextSheet();
  });
}

}  // namespace korvane::app
