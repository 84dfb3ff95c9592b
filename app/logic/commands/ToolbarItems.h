#pragma once
// The main toolbar's items as data: identifier (also what a saved layout
// stores), label, palette label and tooltip keys, image, icon-theme name and
// the command each issues; the default layout and the items the user may add;
// and the rules that enable each item.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/logic/commands/CommandContext.h"
#include "app/logic/commands/CommandTable.h"

namespace korvane::app {

enum class ToolbarItem : std::uint8_t {
  StartScan,
  Stop,
  Pause,
  UpdateDefs,
  Quarantine,
  Delete,
  OpenScanlog,
  OpenUpdatelog,
  Preferences,
  ClearConsole,
  ClearList,
  ViewInFinder,
  OpenQuarantine,
  // the toolbar's own
  FlexibleSpace,
  Space,
  Separator,
  Customize,
};

struct ToolbarItemRow {
  ToolbarItem item;
  const char* identifier;
  const char* labelKey;         // nullptr: no label (spaces, separator)
  const char* paletteLabelKey;  // the name in the customize dialog
  const char* toolTipKey;       // nullptr: none
  const char* image;            // the shipped icon (resources/icons/toolbar/IMAGE.svg)
  const char* themeIcon;        // freedesktop icon-theme name tried first, nullptr: none
  std::optional<Command> command;
};

std::span<const ToolbarItemRow> toolbarItemTable();
const ToolbarItemRow& rowOf(ToolbarItem item);
// An identifier no row carries yields no item.
std::optional<ToolbarItem> toolbarItemForIdentifier(std::string_view identifier);
bool isSpacer(ToolbarItem item);  // flexible space, space, separator

std::span<const ToolbarItem> defaultToolbarItems();
std::span<const ToolbarItem> allowedToolbarItems();

// A stored layout read back: unknown identifiers and items the user may not
// add are dropped, and an item other than a spacer appears at most once.
std::vector<ToolbarItem> toolbarItemsFromIdentifiers(const std::vector<std::string>& identifiers);
std::vector<std::string> identifiersOf(const std::vector<ToolbarItem>& items);

bool validateToolbarItem(ToolbarItem item, const CommandContext& context);

// The label and image an item shows now: Pause reads Continue while paused.
struct ToolbarItemLook {
  const char* labelKey;
  const char* image;
  const char* themeIcon;
};
ToolbarItemLook toolbarItemLook(ToolbarItem item, const CommandContext& context);

}  // namespace korvane::app
