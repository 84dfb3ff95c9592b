/*
 * Two fixed menu tables and one rule that depends on nothing but its arguments. Each table is
 * built on the first call and then returned by reference, so callers share one list for the life
 * of the process. An entry's command is the link between the parts: the same value goes to
 * enabled() for the item's state and to the command router when the item is chosen.
 */
#include "monitor/logic/status/SentryMenus.h"

namespace korvane::monitor {
namespace {

using Kind = MenuEntry::Kind;
using C = SentryCommand;

// The entry keeps the bare pointers, so the texts must outlive the tables; string literals do.
MenuEntry item(C command, const char* titleKey, const char* objectName, const char* shortcut = "") {
  return {Kind::Item, command, titleKey, objectName, shortcut};
}
// The other fields keep their defaults, and the default command is About, so a reader of the
// tables must check kind before using command.
MenuEntry separator() { return {Kind::Separator}; }

}  // namespace

const std::vector<MenuEntry>& SentryMenus::contextMenu() {
  static const std::vector<MenuEntry> entries{
      item(C::ShowPath, "SHOW_PATH", "showInfectedPath"),
      item(C::Reveal, "TOOLBAR_REVEAL", "revealInFinder"),
      item(C::Quarantine, "TOOLBAR_QUARANTINE", "quarantineFile"),
      item(C::Delete, "TOOLBAR_DELETE", "deleteFile"),
      separator(),
      item(C::PutBack, "PUT_BACK", "putBack"),
      separator(),
      item(C::RemoveFromList, "REMOVE_FROM_LIST", "removeSelectedFromInfectedList"),
      item(C::ClearList, "TOOLBAR_INFECTIONLIST", "clearInfectedList"),
      separator(),
      item(C::SelectAll, "SELECT_ALL", "selectAll", "Ctrl+A"),
      item(C::Copy, "COPY", "copy", "Ctrl+C"),
  };
  return entries;
}

const std::vector<MenuEntry>& SentryMenus::statusMenu() {
  // The two submenu parents are written out in full because item() can only make entries of
  // Kind::Item.
  static const std::vector<MenuEntry> entries{
      item(C::About, "ABOUT_MENU_ITEM", "about"),
      separator(),
      {Kind::FoldersSubmenu, C::FoldersBeingWatched, "FOLDERS_BEING_WATCHED", "foldersBeingWatchedItem"},
      item(C::AddRemoveFolders, "ADD_REMOVE_MENU_ITEM", "addRemoveFolders"),
      separator(),
      item(C::LaunchKorvane, "LAUNCH_KORVANE", "launchKorvane"),
      item(C::UpdateDefs, "UPDATE_VIRUS_DEFINITIONS", "updateDefs"),
      separator(),
      item(C::StartWatching, "START_WATCHING", "startWatching"),
      item(C::StopWatching, "STOP_WATCHING", "stopWatching"),
      item(C::RestartWatching, "RESTART_WATCHING", "restartWatching"),
      separator(),
      item(C::ShowInfectedItems, "SHOW_INFECTED_ITEMS", "showInfectionListWindow"),
      item(C::ShowQuarantine, "SHOW_QUARANTINE", "showQuarantineWindow"),
      {Kind::ActionSubmenu, C::ActionMenu, "ACTION", "actionMenuItem"},
      separator(),
      item(C::OpenScanLog, "OPEN_SCAN_LOG", "openScanLog"),
      item(C::OpenKorvaneScanLog, "OPEN_KORVANE_SCAN_LOG", "openKorvaneScanLog"),
      item(C::OpenUpdateLog, "OPEN_UPDATE_LOG", "openUpdateLog"),
      separator(),
      item(C::AbortScans, "ABORT_SCANS_MENU_ITEM", "abortScans"),
      item(C::Quit, "QUIT_MENU_ITEM", "quit", "Ctrl+Q"),
  };
  return entries;
}

bool SentryMenus::enabled(SentryCommand command, const MenuState& s) {
  // Quit stays available while starting up: a tray menu is the only way to
  // reach the monitor, and start-up can wait minutes on clamd.
  if (s.startingUp) return command == C::Quit;
  const SelectionFacts& selection = s.selection;
  switch (command) {
    case C::FoldersBeingWatched: return s.watching;
    // This depends on the window alone; the entries inside the submenu are still judged one by one
    // by their own cases below.
    case C::ActionMenu: return s.infectedWindowIsKey;
    case C::UpdateDefs: return !s.scanning && !s.updating;
    // Start is the exact opposite of Stop and Restart, so once start-up is over either Start is
    // enabled or the other two are, never all three.
    case C::StartWatching: return !s.watching;
    case C::StopWatching:
    case C::RestartWatching: return s.watching;
    case C::ShowInfectedItems: return selection.listHasRows;
    case C::OpenScanLog: return s.scanLogExists;
    case C::OpenKorvaneScanLog: return s.korvaneScanLogExists;
    case C::OpenUpdateLog: return s.updateLogExists;
    case C::AbortScans: return s.scanning;
    case C::Reveal:
    case C::ShowPath:
    case C::RemoveFromList: return selection.rowSelected;
    case C::ClearList: return selection.listHasRows;
    // One fitting row is enough: with three rows selected and two of them in the Trash, Delete is
    // still enabled. An enabled item therefore does not mean that the command fits each selected
    // row.
    case C::Delete: return selection.rowSelected && selection.anySelectedNotInTrash;
    case C::Quarantine:
      // All three must hold: a selected row still in place leaves the item disabled while no
      // quarantine folder is set.
      return selection.rowSelected && selection.quarantineFolderSet && selection.anySelectedInPlace;
    case C::PutBack: return selection.rowSelected && selection.anySelectedCanPutBack;
    // The table's own rules for its two commands.
    case C::Copy: return selection.rowSelected;
    case C::SelectAll: return selection.listHasRows;
    // About, AddRemoveFolders, LaunchKorvane, ShowQuarantine and Quit end here. A new command
    // without a case is also enabled whenever start-up is over.
    default: return true;
  }
}

}  // namespace korvane::monitor
