#pragma once
// The main window's commands as data: the menu items (menu, title key, icon,
// shortcut), the context menus of the two lists, and the rules that enable
// each command in a menu. The toolbar's items are in ToolbarItems.h. The Qt
// side builds its actions from these rows; AppController carries them out.
#include <cstdint>
#include <span>

#include "app/logic/commands/CommandContext.h"

namespace korvane::app {

enum class Command : std::uint8_t {
  // the source list
  Open,
  RemoveFromSourceList,
  ShowSourceItemPath,
  RevealSourceInFinder,
  StartScanFromCM,
  // scans and updates
  StartScan,
  PauseCurrentProcess,
  StopProcess,
  UpdateDefs,
  // the infected list
  QuarantineFile,
  DeleteFile,
  PutBack,
  RevealInFinder,
  ShowInfectedPath,
  ExcludeFilesFromFutureScans,
  RemoveSelectedFromInfectedList,
  ClearInfectedList,
  // console, logs, other windows, the application
  ClearConsole,
  OpenScanLog,
  OpenUpdateLog,
  OpenQuarantine,
  OpenPrefs,
  OpenSentry,
  StopSentry,
  ShowHelp,
  CheckForUpdates,
  Quit,
  // Not the controller's: the focused list or console copies and selects.
  Copy,
  SelectAll,
};

enum class Menu : std::uint8_t { File, Edit, Scan, Window, Help };

// Shortcuts by meaning; the Qt side maps them to the platform's standard keys.
enum class Shortcut : std::uint8_t {
  None,
  Open,
  Delete,
  Quit,
  Refresh,
  Cancel,
  Copy,
  SelectAll,
  Preferences,
  HelpContents,
  StartScan,
};

struct CommandRow {
  Command command;
  const char* objectName;
  const char* titleKey;
  const char* iconName;  // freedesktop icon-theme name, nullptr: none
  Menu menu;
  Shortcut shortcut;
  bool separatorBefore;  // within its menu
  bool inMenuBar;        // false: only in a context menu, or what another item turns into
};

// Every command, in menu order.
std::span<const CommandRow> commandTable();
const CommandRow& rowOf(Command command);

// The context menus of the source list and of the infected list, in order;
// a separator where Command::Quit stands (it is never in a context menu).
std::span<const Command> sourceListContextMenu();
std::span<const Command> infectedListContextMenu();
constexpr Command kContextSeparator = Command::Quit;

// What a menu item is to be now: whether it can be chosen, and the command and
// title it carries (the monitor's item turns into its opposite, Pause into Continue).
struct MenuItemState {
  bool enabled;
  Command command;
  const char* titleKey;
};
MenuItemState validateMenuItem(Command command, const CommandContext& context);

// Only the controller's commands wait for start-up; copying, selecting and quitting do not.
bool targetsController(Command command);

}  // namespace korvane::app
