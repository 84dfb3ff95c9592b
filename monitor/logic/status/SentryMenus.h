#pragma once
// The monitor's menus as data: the status menu, the infected-items table's
// context menu (also the status menu's "ACTION" submenu), and the rule that
// enables each command. The Qt menus are built from these tables.
//
// The status menu's log item that the Alt and Shift keys swap in on other
// desktops ("OPEN_KORVANE_SCAN_LOG") is an item of its own here: a tray menu
// exported over D-Bus is drawn by the panel, and no key press reaches us.
#include <string>
#include <vector>

namespace korvane::monitor {

enum class SentryCommand {
  // status menu
  About,
  FoldersBeingWatched,  // the submenu's parent (doNothing)
  AddRemoveFolders,
  LaunchKorvane,
  UpdateDefs,
  StartWatching,
  StopWatching,
  RestartWatching,
  ShowInfectedItems,
  ShowQuarantine,
  ActionMenu,  // the submenu's parent (doNothingForActionMenu)
  OpenScanLog,
  OpenKorvaneScanLog,
  OpenUpdateLog,
  AbortScans,
  Quit,
  // context menu and toolbar
  ShowPath,
  Reveal,
  Quarantine,
  Delete,
  PutBack,
  RemoveFromList,
  ClearList,
  SelectAll,
  Copy,
};

struct MenuEntry {
  enum class Kind { Item, Separator, FoldersSubmenu, ActionSubmenu };
  Kind kind = Kind::Item;
  SentryCommand command = SentryCommand::About;
  const char* titleKey = "";
  const char* objectName = "";
  const char* shortcut = "";  // a QKeySequence text ("Ctrl+A"), "" for none
};

// What the rules look at, gathered when a menu is about to show.
struct SelectionFacts {
  bool listHasRows = false;
  bool rowSelected = false;
  bool quarantineFolderSet = false;
  bool anySelectedInPlace = false;     // some selected row has "status" ""
  bool anySelectedNotInTrash = false;  // some selected row's file is not in the Trash
  bool anySelectedCanPutBack = false;  // some selected row has an "originalFilePath" to go back to
};

struct MenuState {
  bool startingUp = true;
  bool watching = false;
  bool scanning = false;
  bool updating = false;
  bool infectedWindowIsKey = false;
  bool scanLogExists = false;
  bool korvaneScanLogExists = false;
  bool updateLogExists = false;
  SelectionFacts selection;
};

class SentryMenus {
 public:
  static const std::vector<MenuEntry>& statusMenu();
  static const std::vector<MenuEntry>& contextMenu();

  // validateMenuItem: nothing while starting up, except Quit (see the note in
  // the source); otherwise the first rule for the command.
  static bool enabled(SentryCommand command, const MenuState& state);
};

}  // namespace korvane::monitor
