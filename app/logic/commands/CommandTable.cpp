#include "app/logic/commands/CommandTable.h"

#include <stdexcept>

namespace korvane::app {

const std::array<CommandRow, 9>& commandTable() {
  static const std::array<CommandRow, 9> table{{
      {Command::AddSource, "addSource", "ADD_SOURCE", nullptr, "list-add", Menu::File, false, Shortcut::Open},
      {Command::RemoveSource, "removeSource", "REMOVE_SOURCE", nullptr, "list-remove", Menu::File, false,
       Shortcut::Delete},
      {Command::StartScan, "Start Scan Item Identifier", "TOOLBAR_START_SCAN", "TOOLBAR_START_TOOLTIP", "system-search",
       Menu::Scan, true, Shortcut::None},
      {Command::Stop, "Stop Item Identifier", "TOOLBAR_STOP", "TOOLBAR_STOP_TOOLTIP", "process-stop", Menu::Scan, true,
       Shortcut::Cancel},
      {Command::UpdateDefs, "Update Defs Item Identifier", "TOOLBAR_UPDATE", "TOOLBAR_UPDATE_TOOLTIP", "view-refresh",
       Menu::Scan, true, Shortcut::Refresh},
      {Command::OpenScanLog, "Open Scanlog Item Identifier", "TOOLBAR_SCANLOG", "TOOLBAR_SCANLOG_TOOLTIP",
       "text-x-generic", Menu::Window, true, Shortcut::None},
      {Command::OpenUpdateLog, "Open Updatelog Item Identifier", "TOOLBAR_UPDATELOG", "TOOLBAR_UPDATELOG_TOOLTIP",
       "text-x-generic", Menu::Window, true, Shortcut::None},
      {Command::ToggleSentry, "toggleSentry", "LAUNCH_SENTRY", nullptr, "security-high", Menu::Window, false,
       Shortcut::None},
      {Command::Quit, "quit", "QUIT_MENU", nullptr, "application-exit", Menu::File, false, Shortcut::Quit},
  }};
  return table;
}

const CommandRow& rowOf(Command command) {
  for (const CommandRow& row : commandTable()) {
    if (row.command == command) return row;
  }
  throw std::invalid_argument("no such command");
}

bool isEnabled(Command command, const CommandContext& context, bool inMenu) {
  if (inMenu && context.startingUp && command != Command::Quit) return false;
  const bool idle = !context.scanning && !context.updating;
  switch (command) {
    case Command::AddSource:
    case Command::StartScan:
    case Command::UpdateDefs: return idle;
    case Command::RemoveSource: return context.sourceSelection;
    case Command::Stop: return context.scanning || context.updating;
    case Command::OpenScanLog: return context.scanLogExists;
    case Command::OpenUpdateLog: return context.updateLogExists;
    case Command::ToggleSentry:
    case Command::Quit: return true;
  }
  return true;
}

}  // namespace korvane::app
