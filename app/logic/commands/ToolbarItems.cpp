/*
 * Describes the toolbar's items and converts between them and the text identifiers that name them
 * in a saved layout. Reading a layout goes through toolbarItemsFromIdentifiers, which filters it
 * against the allowed items; identifiersOf goes the other way. For display, validateToolbarItem
 * says whether an item can be used and toolbarItemLook gives its label and icons, both from the
 * context passed in. The tables are constant and no state is kept, so the functions can be called
 * in any order.
 */
#include "app/logic/commands/ToolbarItems.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace korvane::app {
namespace {

using T = ToolbarItem;

// clang-format off
constexpr std::array kItems{
    ToolbarItemRow{T::StartScan, "Start Scan Item Identifier", "TOOLBAR_START_SCAN", "TOOLBAR_START_SCAN",
                   "TOOLBAR_START_TOOLTIP", "StartScan2", "media-playback-start", Command::StartScan},
    ToolbarItemRow{T::Stop, "Stop Item Identifier", "TOOLBAR_STOP", "TOOLBAR_STOP", "TOOLBAR_STOP_TOOLTIP", "Stop",
                   "process-stop", Command::StopProcess},
    ToolbarItemRow{T::Pause, "Pause Item Identifier", "TOOLBAR_PAUSE", "TOOLBAR_PAUSE", "TOOLBAR_PAUSE_TOOLTIP",
                   "Pause", "media-playback-pause", Command::PauseCurrentProcess},
    ToolbarItemRow{T::UpdateDefs, "Update Defs Item Identifier", "TOOLBAR_UPDATE", "TOOLBAR_UPDATE",
                   "TOOLBAR_UPDATE_TOOLTIP", "Update", "view-refresh", Command::UpdateDefs},
    ToolbarItemRow{T::Quarantine, "Quarantine Item Identifier", "TOOLBAR_QUARANTINE", "TOOLBAR_QUARANTINE",
                   "TOOLBAR_QUARANTINE_TOOLTIP", "Quarantine", "folder-locked", Command::QuarantineFile},
    ToolbarItemRow{T::Delete, "Delete Item Identifier", "TOOLBAR_DELETE", "TOOLBAR_DELETE", "TOOLBAR_DELETE_TOOLTIP",
                   "Trash", "user-trash", Command::DeleteFile},
    ToolbarItemRow{T::OpenScanlog, "Open Scanlog Item Identifier", "TOOLBAR_SCANLOG", "TOOLBAR_SCANLOG",
                   "TOOLBAR_SCANLOG_TOOLTIP", "ScanLog", "text-x-generic", Command::OpenScanLog},
    ToolbarItemRow{T::OpenUpdatelog, "Open Updatelog Item Identifier", "TOOLBAR_UPDATELOG", "TOOLBAR_UPDATELOG",
                   "TOOLBAR_UPDATELOG_TOOLTIP", "UpdateLog", "text-x-generic", Command::OpenUpdateLog},
    ToolbarItemRow{T::Preferences, "Preferences Item Identifier", "TOOLBAR_PREFS", "TOOLBAR_PREFS", nullptr,
                   "GeneralPreferences", "preferences-system", Command::OpenPrefs},
    ToolbarItemRow{T::ClearConsole, "Clear Console Item Identifier", "TOOLBAR_CONSOLE", "TOOLBAR_CONSOLE",
                   "TOOLBAR_CONSOLE_TOOLTIP", "ClearConsole", "edit-clear", Command::ClearConsole},
    ToolbarItemRow{T::ClearList, "Clear List Item Identifier", "TOOLBAR_INFECTIONLIST", "TOOLBAR_INFECTIONLIST",
                   "TOOLBAR_INFECTIONLIST_TOOLTIP", "ClearList", "edit-clear-all", Command::ClearInfectedList},
    ToolbarItemRow{T::ViewInFinder, "ViewInFinder Item Identifier", "TOOLBAR_REVEAL", "TOOLBAR_REVEAL_FINDER",
                   "TOOLBAR_REVEAL_TOOLTIP", "MoreInFinder", "system-file-manager", Command::RevealInFinder},
    ToolbarItemRow{T::OpenQuarantine, "Open Quarantine Item Identifier", "TOOLBAR_QUARANTINE_WINDOW",
                   "TOOLBAR_QUARANTINE_WINDOW", "TOOLBAR_QUARANTINE_WINDOW_TOOLTIP", "QuarantineWindow", "folder-locked",
                   Command::OpenQuarantine},
    ToolbarItemRow{T::FlexibleSpace, "Flexible Space Item Identifier", nullptr, "TOOLBAR_FLEXIBLE_SPACE", nullptr,
                   "FlexibleSpace", nullptr, std::nullopt},
    ToolbarItemRow{T::Space, "Space Item Identifier", nullptr, "TOOLBAR_SPACE", nullptr, "Space", nullptr,
                   std::nullopt},
    ToolbarItemRow{T::Separator, "Separator Item Identifier", nullptr, "TOOLBAR_SEPARATOR", nullptr, "Separator", nullptr,
                   std::nullopt},
    ToolbarItemRow{T::Customize, "Customize Toolbar Item Identifier", "TOOLBAR_CUSTOMIZE", "TOOLBAR_CUSTOMIZE",
                   "TOOLBAR_CUSTOMIZE_TOOLTIP", "Customize", "preferences-desktop", std::nullopt},
};
// clang-format on

constexpr std::array kDefault{T::StartScan,     T::Stop,        T::Pause,         T::FlexibleSpace, T::UpdateDefs,
                              T::FlexibleSpace, T::OpenScanlog, T::OpenUpdatelog, T::FlexibleSpace, T::Preferences};

// Each item of the table above is listed here. A new item needs an entry in both places: with a
// row alone, toolbarItemsFromIdentifiers would drop it from a layout without any message.
constexpr std::array kAllowed{T::StartScan,    T::Stop,        T::Pause,          T::ViewInFinder, T::Quarantine,
                              T::Delete,       T::OpenScanlog, T::OpenUpdatelog,  T::UpdateDefs,   T::Preferences,
                              T::ClearConsole, T::ClearList,   T::OpenQuarantine, T::Customize,    T::FlexibleSpace,
                              T::Space,        T::Separator};

}  // namespace

std::span<const ToolbarItemRow> toolbarItemTable() { return kItems; }

// Returns a reference into the constant table, so it stays valid. An item without a row throws,
// which also reaches callers of identifiersOf and toolbarItemLook.
const ToolbarItemRow& rowOf(ToolbarItem item) {
  for (const ToolbarItemRow& row : kItems) {
    if (row.item == item) return row;
  }
  throw std::invalid_argument("no such toolbar item");
}

// The match is exact, including case and spaces: "Stop Item Identifier" gives Stop, while "stop
// item identifier" gives nothing. Changing an identifier in the table therefore makes layouts
// written with the old text lose that item.
std::optional<ToolbarItem> toolbarItemForIdentifier(std::string_view identifier) {
  for (const ToolbarItemRow& row : kItems) {
    if (identifier == row.identifier) return row.item;
  }
  return std::nullopt;
}

// Spacers are the items that may occur more than once in a toolbar. Customize also has no command,
// but it is a real button and does not count as one.
bool isSpacer(ToolbarItem item) { return item == T::FlexibleSpace || item == T::Space || item == T::Separator; }

// Holds FlexibleSpace three times, so code that handles this list must not treat items as unique.
std::span<const ToolbarItem> defaultToolbarItems() { return kDefault; }
std::span<const ToolbarItem> allowedToolbarItems() { return kAllowed; }

// Keeps the order given and the first of any repeated button. For example, Stop, Space, an unknown
// name, Stop, Space becomes Stop, Space, Space. An empty or wholly unknown list gives an empty
// result; the default set is not put in its place.
std::vector<ToolbarItem> toolbarItemsFromIdentifiers(const std::vector<std::string>& identifiers) {
  std::vector<ToolbarItem> items;
  for (const std::string& identifier : identifiers) {
    const std::optional<ToolbarItem> item = toolbarItemForIdentifier(identifier);
    if (!item || std::find(kAllowed.begin(), kAllowed.end(), *item) == kAllowed.end()) continue;
    // The spacer test comes first so that repeated gaps survive, as the default layout needs.
    if (!isSpacer(*item) && std::find(items.begin(), items.end(), *item) != items.end()) continue;
    items.push_back(*item);
  }
  return items;
}

// Order and repeats are kept as they are. Reading the result back gives the same list as long as
// no button occurs twice in it.
std::vector<std::string> identifiersOf(const std::vector<ToolbarItem>& items) {
  std::vector<std::string> identifiers;
  for (ToolbarItem item : items) identifiers.emplace_back(rowOf(item).identifier);
  return identifiers;
}

// These rules stand apart from those of validateMenuItem, so a change to a shared condition has to
// be made in both. They differ in places: ClearList is enabled here even when the infected list is
// empty, while its menu item is not.
bool validateToolbarItem(ToolbarItem item, const CommandContext& c) {
  const bool idle = !c.scanning && !c.updating;
  switch (item) {
    case T::ViewInFinder:
    case T::Delete: return c.infectedSelection;
    case T::StartScan: return idle && c.engineUsable;
    case T::UpdateDefs: return idle;
    case T::Pause: return c.scanning;
    case T::Stop: return c.scanning || c.updating;
    case T::OpenScanlog: return c.scanLogExists;
    case T::OpenUpdatelog: return c.updateLogExists;
    case T::Quarantine: return c.infectedSelection && c.quarantineFolderSet && c.quarantinable;
    case T::Preferences:
    case T::OpenQuarantine:
    case T::ClearConsole:
    case T::ClearList:
    case T::FlexibleSpace:
    case T::Space:
    case T::Separator:
    case T::Customize: return true;
  }
  // Reached only by a value that has no case above; such an item counts as enabled.
  return true;
}

ToolbarItemLook toolbarItemLook(ToolbarItem item, const CommandContext& context) {
  // A paused scan gives the button the same two icons as the StartScan row, and the label matches
  // the title the menu item takes. The test reads paused alone, so scanning has no influence on
  // the look.
  if (item == T::Pause && context.paused) return {"TOOLBAR_CONTINUE", "StartScan2", "media-playback-start"};
  const ToolbarItemRow& row = rowOf(item);
  return {row.labelKey, row.image, row.themeIcon};
}

}  // namespace korvane::app
