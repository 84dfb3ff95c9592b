/*
 * Holds the fixed table of the main window's commands and works out how a menu item should look at
 * a given moment. A menu is built from the rows or from one of the two context lists. Before an
 * item is shown, validateMenuItem starts from the command's row and adjusts it by the context
 * passed in. No state is kept between calls, so the answer is as fresh as that context. A new
 * command needs a row here, a case in validateMenuItem and a case in performCommand.
 */
#include "app/logic/commands/CommandTable.h"

#include <array>
#include <stdexcept>

namespace korvane::app {
namespace {

// The scan item of the source list's context menu and the item that stops the monitor use this
// value. Code that groups rows by menu must test inMenuBar first, or both would turn up under
// Help.
constexpr Menu kNoMenu = Menu::Help;  // for rows outside the menu bar (inMenuBar false)

// clang-format off
constexpr std::array kCommandRows{
    CommandRow{Command::Open, "open", "ADD_SOURCE", "list-add", Menu::File, Shortcut::Open, false, true},
    CommandRow{Command::RemoveFromSourceList, "removeFromSourceList", "REMOVE_SOURCE", "list-remove", Menu::File,
         Shortcut::Delete, false, true},
    CommandRow{Command::ShowSourceItemPath, "showSourceItemPath", "MENU_SHOW_PATH", nullptr, Menu::File, Shortcut::None,
         false, true},
    CommandRow{Command::RevealSourceInFinder, "revealSourceInFinder", "MENU_REVEAL", "system-file-manager", Menu::File,
         Shortcut::None, false, true},
    CommandRow{Command::StartScanFromCM, "startScanFromCM", "MENU_SCAN_SELECTION", "system-search", kNoMenu,
         Shortcut::None, false, false},
    CommandRow{Command::Quit, "quit", "QUIT_MENU", "application-exit", Menu::File, Shortcut::Quit, true, true},

    CommandRow{Command::Copy, "copy", "MENU_COPY", "edit-copy", Menu::Edit, Shortcut::Copy, false, true},
    CommandRow{Command::SelectAll, "selectAll", "MENU_SELECT_ALL", "edit-select-all", Menu::Edit, Shortcut::SelectAll,
         false, true},
    CommandRow{Command::ClearConsole, "clearConsole", "MENU_CLEAR_CONSOLE", "edit-clear", Menu::Edit, Shortcut::None,
         true, true},
    CommandRow{Command::OpenPrefs, "openPrefs", "MENU_PREFS", "preferences-system", Menu::Edit, Shortcut::Preferences,
         true, true},

    CommandRow{Command::StartScan, "startScan", "TOOLBAR_START_SCAN", "system-search", Menu::Scan, Shortcut::StartScan,
         false, true},
    CommandRow{Command::PauseCurrentProcess, "pauseCurrentProcess", "TOOLBAR_PAUSE", "media-playback-pause", Menu::Scan,
         Shortcut::None, false, true},
    CommandRow{Command::StopProcess, "stopProcess", "TOOLBAR_STOP", "process-stop", Menu::Scan, Shortcut::Cancel, false, true},
    CommandRow{Command::UpdateDefs, "updateDefs", "MENU_UPDATE", "view-refresh", Menu::Scan, Shortcut::Refresh, true, true},
    CommandRow{Command::QuarantineFile, "quarantineFile", "MENU_QUARANTINE", "folder-locked", Menu::Scan, Shortcut::None,
         true, true},
    CommandRow{Command::DeleteFile, "deleteFile", "MENU_DELETE", "user-trash", Menu::Scan, Shortcut::None, false, true},
    CommandRow{Command::PutBack, "putBack", "MENU_PUT_BACK", "edit-undo", Menu::Scan, Shortcut::None, false, true},
    CommandRow{Command::RevealInFinder, "revealInFinder", "MENU_REVEAL", "system-file-manager", Menu::Scan,
         Shortcut::None, false, true},
    CommandRow{Command::ShowInfectedPath, "showInfectedPath", "MENU_SHOW_PATH", nullptr, Menu::Scan, Shortcut::None,
         false, true},
    CommandRow{Command::ExcludeFilesFromFutureScans, "excludeFilesFromFutureScans", "MENU_EXCLUDE", nullptr, Menu::Scan,
         Shortcut::None, false, true},
    CommandRow{Command::RemoveSelectedFromInfectedList, "removeSelectedFromInfectedList", "MENU_REMOVE_FROM_LIST",
         "list-remove", Menu::Scan, Shortcut::None, true, true},
    CommandRow{Command::ClearInfectedList, "clearInfectedList", "MENU_CLEAR_LIST", "edit-clear-all", Menu::Scan,
         Shortcut::None, false, true},

    CommandRow{Command::OpenSentry, "sentryToggle", "LAUNCH_SENTRY", "security-high", Menu::Window, Shortcut::None,
         false, true},
    CommandRow{Command::StopSentry, "stopSentry", "STOP_SENTRY", "security-high", kNoMenu, Shortcut::None, false, false},
    CommandRow{Command::OpenScanLog, "openScanLog", "MENU_SCAN_LOG", "text-x-generic", Menu::Window, Shortcut::None,
         true, true},
    CommandRow{Command::OpenUpdateLog, "openUpdateLog", "MENU_UPDATE_LOG", "text-x-generic", Menu::Window,
         Shortcut::None, false, true},
    CommandRow{Command::OpenQuarantine, "openQuarantine", "MENU_QUARANTINE_WINDOW", "folder-locked", Menu::Window,
         Shortcut::None, true, true},

    CommandRow{Command::ShowHelp, "showHelp", "MENU_HELP", "help-contents", Menu::Help, Shortcut::HelpContents, false, true},
    CommandRow{Command::CheckForUpdates, "checkForUpdates", "MENU_CHECK_FOR_UPDATES", "system-software-update",
         Menu::Help, Shortcut::None, true, true},
};
// clang-format on

constexpr std::array kSourceContext{Command::StartScanFromCM,
                                    Command::ShowSourceItemPath,
                                    Command::RevealSourceInFinder,
                                    kContextSeparator,
                                    Command::RemoveFromSourceList,
                                    kContextSeparator,
                                    Command::Open};

// Ten commands in four groups, split by three separators. Copy and SelectAll stand among the
// controller's commands here, although the window carries them out.
constexpr std::array kInfectedContext{Command::QuarantineFile,
                                      Command::DeleteFile,
                                      Command::PutBack,
                                      kContextSeparator,
                                      Command::RevealInFinder,
                                      Command::ShowInfectedPath,
                                      Command::ExcludeFilesFromFutureScans,
                                      kContextSeparator,
                                      Command::Copy,
                                      Command::SelectAll,
                                      kContextSeparator,
                                      Command::RemoveSelectedFromInfectedList,
                                      Command::ClearInfectedList};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// callers may keep it.
std::span<const CommandRow> commandTable() { return kCommandRows; }

// Searches by value because the rows stand in menu order, not in enum order: Quit has the value 26
// but is the sixth row, and the row at index 26 is OpenQuarantine's. The reference points into the
// constant table and stays valid. A value without a row throws instead of yielding a wrong title.
const CommandRow& rowOf(Command command) {
  for (const CommandRow& row : kCommandRows) {
    if (row.command == command) return row;
  }
  throw std::invalid_argument("no such command");
}

// Entries equal to kContextSeparator must be caught before rowOf is called, since rowOf would
// return the row of Quit for them.
std::span<const Command> sourceListContextMenu() { return kSourceContext; }
std::span<const Command> infectedListContextMenu() { return kInfectedContext; }

// Quit counts as not targeting the controller although performCommand sends it there. This keeps
// the program closable during start-up.
bool targetsController(Command command) {
  return command != Command::Copy && command != Command::SelectAll && command != Command::Quit;
}

// The returned command can differ from the one asked about, so the caller must trigger the command
// in the result. A command without a row throws here, even during start-up, because the row's
// title is read first.
MenuItemState validateMenuItem(Command command, const CommandContext& c) {
  MenuItemState state{true, command, rowOf(command).titleKey};
  // Start-up overrides the rules below and leaves the row's own title in place: the monitor's item
  // reads LAUNCH_SENTRY until start-up has passed, even if the monitor already runs.
  if (c.startingUp && targetsController(command)) {
    state.enabled = false;
    return state;
  }
  const bool idle = !c.scanning && !c.updating;
  switch (command) {
    // The monitor's two commands mirror each other. With sentryRunning true, OpenSentry comes back
    // as StopSentry with the title STOP_SENTRY; with it false, StopSentry comes back as
    // OpenSentry. Either way the item stays enabled and names what a click will do.
    case Command::OpenSentry:
      if (c.sentryRunning) state = {true, Command::StopSentry, "STOP_SENTRY"};
      break;
    case Command::StopSentry:
      if (!c.sentryRunning) state = {true, Command::OpenSentry, "LAUNCH_SENTRY"};
      break;
    case Command::ShowSourceItemPath:
    case Command::RemoveFromSourceList:
    case Command::RevealSourceInFinder: state.enabled = c.sourceSelection; break;
    case Command::OpenScanLog: state.enabled = c.scanLogExists; break;
    case Command::OpenUpdateLog: state.enabled = c.updateLogExists; break;
    case Command::ClearInfectedList: state.enabled = !c.infectedListEmpty; break;
    // Adding sources and updating definitions both wait until neither a scan nor an update runs.
    case Command::Open:
    case Command::UpdateDefs: state.enabled = idle; break;
    // No selection is required, because the controller's startScan opens the add panel when
    // nothing is selected. The context menu's variant below does require one.
    case Command::StartScan: state.enabled = idle && c.engineUsable; break;
    case Command::StartScanFromCM: state.enabled = c.sourceSelection && idle && c.engineUsable; break;
    // Continue can be chosen only while scanning is still set, so a paused scan must keep
    // reporting itself as scanning. With paused set and scanning clear, the item reads Continue
    // but is disabled.
    case Command::PauseCurrentProcess:
      state.enabled = c.scanning;
      state.titleKey = c.paused ? "TOOLBAR_CONTINUE" : "TOOLBAR_PAUSE";
      break;
    // The exact opposite of idle, so stopping is offered precisely when starting is blocked by
    // running work.
    case Command::StopProcess: state.enabled = c.scanning || c.updating; break;
    case Command::DeleteFile:
    case Command::RevealInFinder:
    case Command::ShowInfectedPath:
    case Command::RemoveSelectedFromInfectedList:
    case Command::ExcludeFilesFromFutureScans: state.enabled = c.infectedSelection; break;
    // One suitable record in the selection is enough for putBackable, so a mixed selection can
    // still enable this item.
    case Command::PutBack: state.enabled = c.infectedSelection && c.putBackable; break;
    // Without a quarantine folder there is nowhere to move a file, so the preference counts as
    // much as the selection.
    case Command::QuarantineFile:
      state.enabled = c.infectedSelection && c.quarantineFolderSet && c.quarantinable;
      break;
    case Command::Copy: state.enabled = c.focusHasSelection; break;
    case Command::SelectAll: state.enabled = c.focusHasItems; break;
    // These keep the enabled state set at the top. Apart from Quit, they have already passed the
    // start-up test.
    case Command::ClearConsole:
    case Command::OpenQuarantine:
    case Command::OpenPrefs:
    case Command::ShowHelp:
    case Command::CheckForUpdates:
    case Command::Quit: break;
  }
  return state;
}

}  // namespace korvane::app
