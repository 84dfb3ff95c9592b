#pragma once
// The main window's commands as data: where each one appears (menu, toolbar),
// its texts' keys, its icon-theme name and its shortcut, and the rule that
// enables it. The Qt side builds the actions from these rows.
#include <array>
#include <cstdint>

namespace korvane::app {

enum class Command : std::uint8_t {
  AddSource,
  RemoveSource,
  StartScan,
  Stop,
  UpdateDefs,
  OpenScanLog,
  OpenUpdateLog,
  ToggleSentry,
  Quit,
};

enum class Menu : std::uint8_t { File, Scan, Window };

// Shortcuts by meaning; the Qt side maps them to the platform's standard keys.
enum class Shortcut : std::uint8_t { None, Open, Delete, Quit, Refresh, Cancel };

struct CommandRow {
  Command command;
  const char* objectName;  // also the toolbar item's identifier
  const char* labelKey;
  const char* toolTipKey;  // nullptr: none
  const char* iconName;    // freedesktop icon-theme name
  Menu menu;
  bool onToolbar;
  Shortcut shortcut;
};

const std::array<CommandRow, 9>& commandTable();
const CommandRow& rowOf(Command command);

// What the enabling rules look at.
struct CommandContext {
  bool startingUp = true;
  bool scanning = false;
  bool updating = false;
  bool sourceSelection = false;
  bool scanLogExists = false;
  bool updateLogExists = false;
};

// Menu commands are all disabled while starting up; the toolbar follows only its own rules.
bool isEnabled(Command command, const CommandContext& context, bool inMenu);

}  // namespace korvane::app
