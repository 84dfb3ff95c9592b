/*
 * Each command value becomes one call on the delegate, its detections object or a callback given
 * at construction, and each enabling question is answered by copying live state into plain structs
 * for the static rules. Nothing is cached: menuState() reads everything again for each menu item
 * asked about. perform() does not consult the enabling rules itself. The two enabling questions
 * run inside guarded(), while perform() does not, so an exception from a command reaches its
 * caller.
 */
#include "monitor/logic/status/SentryCommandRouter.h"

#include <exception>

#include "desktop/logs/LogOpener.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "monitor/logic/detections/InfectedToolbar.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

SentryCommandRouter::SentryCommandRouter(KorvaneSentry_AppDelegate& sentry, desktop::SystemFeedback& feedback,
                                         std::function<void()> about, std::function<void()> quarantine)
    : sentry_(sentry), feedback_(feedback), about_(std::move(about)), quarantine_(std::move(quarantine)) {}

// The switch has no default, so a command added to the enum without a case here does nothing when
// chosen.
void SentryCommandRouter::perform(SentryCommand command) {
  SentryDetections& detections = sentry_.detections();
  switch (command) {
    case SentryCommand::About:
      // Calling an empty std::function throws std::bad_function_call; the test makes the command
      // do nothing instead. The same holds for quarantine_, which is empty when the constructor's
      // last argument is left out.
      if (about_) about_();
      break;
    case SentryCommand::FoldersBeingWatched:
    case SentryCommand::ActionMenu: break;  // submenu parents: nothing to do
    case SentryCommand::AddRemoveFolders: sentry_.addRemoveFolders(); break;
    case SentryCommand::LaunchKorvane: sentry_.launchKorvane(); break;
    case SentryCommand::UpdateDefs: sentry_.updateDefs(); break;
    case SentryCommand::StartWatching: sentry_.startWatching(); break;
    case SentryCommand::StopWatching: sentry_.stopWatching(); break;
    case SentryCommand::RestartWatching: sentry_.restartWatching(); break;
    case SentryCommand::ShowInfectedItems: detections.showInfectionListWindow(); break;
    case SentryCommand::ShowQuarantine:
      if (quarantine_) quarantine_();
      break;
    case SentryCommand::OpenScanLog: detections.openScanLog(); break;
    case SentryCommand::OpenKorvaneScanLog: detections.openKorvaneScanLog(); break;
    case SentryCommand::OpenUpdateLog: detections.openUpdateLog(); break;
    case SentryCommand::AbortScans: sentry_.abortScans(); break;
    case SentryCommand::Quit: sentry_.quit(QuitSender::Menu); break;
    case SentryCommand::ShowPath: detections.showInfectedPath(); break;
    case SentryCommand::Reveal: detections.revealInFinder(); break;
    case SentryCommand::Quarantine: detections.quarantineFile(); break;
    case SentryCommand::Delete: detections.deleteFile(); break;
    case SentryCommand::PutBack: detections.putBack(); break;
    case SentryCommand::RemoveFromList: detections.removeSelectedFromInfectedList(); break;
    case SentryCommand::ClearList: detections.clearInfectedList(); break;
    case SentryCommand::SelectAll: detections.selectAll(); break;
    case SentryCommand::Copy: detections.copy(); break;
  }
}

MenuState SentryCommandRouter::menuState() {
  const SentryState& state = sentry_.state();
  SentryDetections& detections = sentry_.detections();
  SentryCore& core = sentry_.core();
  MenuState menu;
  menu.startingUp = state.startingUp;
  menu.watching = state.watching;
  menu.scanning = core.scanning();
  menu.updating = core.updating();
  menu.infectedWindowIsKey = detections.infectedWindowIsKey();
  // The log files are probed at each query, so a log that becomes openable enables its item
  // without any event being sent.
  menu.scanLogExists = desktop::LogOpener::canOpen(core.scanLogPath());
  menu.korvaneScanLogExists = desktop::LogOpener::canOpen(detections.korvaneScanLogPath());
  menu.updateLogExists = desktop::LogOpener::canOpen(core.updateLogPath());
  menu.selection = detections.selectionFacts();
  return menu;
}

// Only exceptions derived from std::exception are caught; others pass through to the caller. The
// beeps count per question, so two items whose rules fail give six.
bool SentryCommandRouter::guarded(const char* operation, const std::function<bool()>& rule) {
  try {
    return rule();
  } catch (const std::exception& error) {
    systemlog::write(std::string(operation) + ": " + error.what());
    for (int i = 0; i < 3; ++i) feedback_.beep();
    return true;
  }
}

bool SentryCommandRouter::menuItemEnabled(SentryCommand command) {
  // menuState() is called inside the lambda, so a failure while the state is gathered is handled
  // like a failure of the rule itself.
  return guarded("validateMenuItem", [&] { return SentryMenus::enabled(command, menuState()); });
}

bool SentryCommandRouter::toolbarItemEnabled(SentryCommand command) {
  // Only the selection facts are passed, so the toolbar's rule is not told whether the monitor is
  // starting up, scanning or updating.
  return guarded("validateToolbarItem",
                 [&] { return InfectedToolbar::enabled(command, sentry_.detections().selectionFacts()); });
}

}  // namespace korvane::monitor
