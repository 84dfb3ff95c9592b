/*
 * Turns a command chosen in a menu or the toolbar into one call on the controller. The enabling
 * rules are not consulted here, so a command passed in reaches the controller whatever the state.
 * The sender's Alt key matters to the scan and scan log commands alone.
 */
#include "app/logic/commands/CommandDispatch.h"

#include "app/logic/AppController.h"

namespace korvane::app {

// True means that the command was handed over, not that it succeeded: the controller methods
// called here return nothing.
bool performCommand(AppController& controller, Command command, CommandSender sender) {
  switch (command) {
    case Command::Open: controller.open(); break;
    case Command::RemoveFromSourceList: controller.removeFromSourceList(); break;
    case Command::ShowSourceItemPath: controller.showSourceItemPath(); break;
    case Command::RevealSourceInFinder: controller.revealSourceInFinder(); break;
    case Command::StartScanFromCM: controller.startScanFromCM(sender); break;
    case Command::StartScan: controller.startScan(sender); break;
    case Command::PauseCurrentProcess: controller.pauseCurrentProcess(); break;
    case Command::StopProcess: controller.stopProcess(); break;
    case Command::UpdateDefs: controller.updateDefs(); break;
    case Command::QuarantineFile: controller.quarantineFile(); break;
    case Command::DeleteFile: controller.deleteFile(); break;
    case Command::PutBack: controller.putBack(); break;
    case Command::RevealInFinder: controller.revealInFinder(); break;
    case Command::ShowInfectedPath: controller.showInfectedPath(); break;
    case Command::ExcludeFilesFromFutureScans: controller.excludeFilesFromFutureScans(); break;
    case Command::RemoveSelectedFromInfectedList: controller.removeSelectedFromInfectedList(); break;
    case Command::ClearInfectedList: controller.clearInfectedList(); break;
    case Command::ClearConsole: controller.clearConsole(); break;
    case Command::OpenScanLog: controller.openScanLog(sender.altHeld); break;
    case Command::OpenUpdateLog: controller.openUpdateLog(); break;
    case Command::OpenQuarantine: controller.openQuarantine(); break;
    case Command::OpenPrefs: controller.openPrefs(); break;
    case Command::OpenSentry: controller.openSentry(); break;
    case Command::StopSentry: controller.stopSentry(); break;
    case Command::ShowHelp: controller.showHelp(); break;
    case Command::CheckForUpdates: controller.checkForUpdates(); break;
    // The one command whose method has another name: terminate stops what runs and saves before it
    // ends the program, while the controller's quit is a private start-up action.
    case Command::Quit: controller.terminate(); break;
    // Nothing has been done for these two when false comes back, so the caller has to carry them
    // out.
    case Command::Copy:
    case Command::SelectAll: return false;
  }
  return true;
}

}  // namespace korvane::app
