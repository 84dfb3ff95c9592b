// The enabling rules of the menus and the toolbar, and the toolbar's items.
#include "app/logic/commands/CommandTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/logic/commands/ToolbarItems.h"

using namespace korvane::app;

namespace {

// A running application (start-up passed) with the changes of one case.
CommandContext running(const std::function<void(CommandContext&)>& change = {}) {
  // Both facts are set here so that a case does not depend on their defaults. The change runs last
  // and can therefore override them, as the cases with engineUsable = false do.
  CommandContext context;
  context.startingUp = false;
  context.engineUsable = true;
  // Calling an empty std::function throws, so this check is what lets running() be used without an
  // argument.
  if (change) change(context);
  return context;
}

const auto idle = [](CommandContext&) {};
const auto scanning = [](CommandContext& c) { c.scanning = true; };
// A paused scan is still a scan, so both flags are set. This is why Open is refused while paused
// and Stop is allowed.
const auto paused = [](CommandContext& c) { c.scanning = c.paused = true; };
const auto updating = [](CommandContext& c) { c.updating = true; };
const auto sourceSelected = [](CommandContext& c) { c.sourceSelection = true; };
// The record can be quarantined and the folder is set, so the Quarantine rule has what it needs.
// The list is marked as not empty because a selected record implies at least one row.
const auto recordInPlace = [](CommandContext& c) {
  c.infectedSelection = c.quarantinable = c.quarantineFolderSet = true;
  c.infectedListEmpty = false;
};
// Differs from recordInPlace in one point: putBackable replaces quarantinable. Running both states
// against Quarantine and Put Back shows that each command reads its own flag and not merely that
// something is selected.
const auto quarantinedRecord = [](CommandContext& c) {
  c.infectedSelection = c.putBackable = c.quarantineFolderSet = true;
  c.infectedListEmpty = false;
};

}  // namespace

// Each case starts from the running context, applies its state and asks the menu rule. The rules
// read only the context, so no controller is needed and the cases cannot influence one another.
TEST(MenuValidation, EachCommandFollowsItsRule) {
  struct Case {
    Command command;
    std::function<void(CommandContext&)> state;
    bool enabled;
  };
  // Many commands appear once in a state that allows them and once in one that does not, so a rule
  // stuck at either answer fails. When a rule gains a condition, add a case in which that
  // condition alone changes the result, as the pairs for the two logs do.
  const std::vector<Case> cases{
      {Command::StartScan, idle, true},  // nothing selected: it opens the add panel
      {Command::StartScan, scanning, false},
      {Command::StartScan, updating, false},
      {Command::StartScanFromCM, idle, false},
      {Command::StartScanFromCM, sourceSelected, true},
      {Command::StartScanFromCM, [](CommandContext& c) { c.sourceSelection = c.scanning = true; }, false},
      // No engine or definitions known to work: no control starts a scan.
      {Command::StartScan, [](CommandContext& c) { c.engineUsable = false; }, false},
      {Command::StartScanFromCM, [](CommandContext& c) { c.sourceSelection = true, c.engineUsable = false; }, false},
      {Command::Open, idle, true},
      {Command::Open, paused, false},
      {Command::UpdateDefs, idle, true},
      {Command::UpdateDefs, updating, false},
      {Command::PauseCurrentProcess, idle, false},
      {Command::PauseCurrentProcess, scanning, true},
      {Command::PauseCurrentProcess, paused, true},
      {Command::PauseCurrentProcess, updating, false},
      {Command::StopProcess, idle, false},
      {Command::StopProcess, paused, true},
      {Command::StopProcess, updating, true},
      {Command::ShowSourceItemPath, idle, false},
      {Command::ShowSourceItemPath, sourceSelected, true},
      {Command::RemoveFromSourceList, sourceSelected, true},
      {Command::RevealSourceInFinder, idle, false},
      {Command::RevealSourceInFinder, sourceSelected, true},
      {Command::OpenScanLog, idle, false},
      {Command::OpenScanLog, [](CommandContext& c) { c.scanLogExists = true; }, true},
      {Command::OpenUpdateLog, [](CommandContext& c) { c.scanLogExists = true; }, false},
      {Command::OpenUpdateLog, [](CommandContext& c) { c.updateLogExists = true; }, true},
      {Command::ClearInfectedList, idle, false},
      {Command::ClearInfectedList, [](CommandContext& c) { c.infectedListEmpty = false; }, true},
      {Command::DeleteFile, idle, false},
      {Command::DeleteFile, quarantinedRecord, true},
      {Command::RevealInFinder, recordInPlace, true},
      {Command::ShowInfectedPath, recordInPlace, true},
      {Command::RemoveSelectedFromInfectedList, recordInPlace, true},
      {Command::ExcludeFilesFromFutureScans, idle, false},
      {Command::ExcludeFilesFromFutureScans, recordInPlace, true},
      {Command::QuarantineFile, recordInPlace, true},
      // A quarantined record selected alone: it cannot go again, but it can go back.
      {Command::QuarantineFile, quarantinedRecord, false},
      {Command::PutBack, quarantinedRecord, true},
      {Command::PutBack, recordInPlace, false},
      // No quarantine folder: never, whatever is selected.
      {Command::QuarantineFile,
       [](CommandContext& c) {
         // The order matters: recordInPlace sets quarantineFolderSet to true, so it has to be
         // cleared afterwards. What remains is a selected, quarantinable record with no folder to
         // go to.
         recordInPlace(c);
         c.quarantineFolderSet = false;
       },
       false},
      {Command::ClearConsole, scanning, true},
      {Command::OpenPrefs, updating, true},
      {Command::ShowHelp, idle, true},
      {Command::CheckForUpdates, scanning, true},
      {Command::CheckForUpdates, updating, true},
      {Command::Copy, idle, false},
      {Command::Copy, [](CommandContext& c) { c.focusHasSelection = true; }, true},
      {Command::SelectAll, idle, false},
      {Command::SelectAll, [](CommandContext& c) { c.focusHasItems = true; }, true},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the object name
    // tells which command failed.
    EXPECT_EQ(validateMenuItem(c.command, running(c.state)).enabled, c.enabled) << rowOf(c.command).objectName;
  }
}

// The menu rules treat start-up as a block on the commands the controller carries out. Commands
// aimed elsewhere, such as Quit and Copy, are judged by their own facts, and the toolbar rules do
// not look at start-up.
TEST(MenuValidation, StartingUpDisablesEveryCommandOfTheControllerButNotTheToolbar) {
  // running() first clears startingUp and this change sets it again. The other facts are switched
  // on so that a missing selection or log cannot be the reason for a refusal.
  CommandContext starting = running([](CommandContext& c) {
    c.startingUp = true;
    c.sourceSelection = c.scanLogExists = c.focusHasSelection = c.focusHasItems = true;
  });
  for (const CommandRow& row : commandTable()) {
    const bool enabled = validateMenuItem(row.command, starting).enabled;
    // The comparison works in both directions: the controller's commands must be off and the
    // others must be on. A new command that does not target the controller and needs another fact
    // fails here until that fact is set in the context above.
    EXPECT_EQ(enabled, !targetsController(row.command)) << row.objectName;
  }
  // The loop alone would also pass if targetsController answered true for the whole table and
  // everything were disabled. These two named commands rule that out.
  EXPECT_TRUE(validateMenuItem(Command::Quit, starting).enabled);
  EXPECT_TRUE(validateMenuItem(Command::Copy, starting).enabled);
  // Start Scan is allowed because running() sets engineUsable, and Open Scanlog because
  // scanLogExists was set above.
  EXPECT_TRUE(validateToolbarItem(ToolbarItem::StartScan, starting));
  EXPECT_TRUE(validateToolbarItem(ToolbarItem::OpenScanlog, starting));
}

// Only engineUsable changes between the first two checks. Update Defs stays available without a
// usable engine, so the two toolbar rules must not share that condition.
TEST(MenuValidation, TheToolbarsStartScanWaitsForAUsableEngine) {
  EXPECT_TRUE(validateToolbarItem(ToolbarItem::StartScan, running()));
  EXPECT_FALSE(validateToolbarItem(ToolbarItem::StartScan, running([](CommandContext& c) { c.engineUsable = false; })));
  EXPECT_TRUE(validateToolbarItem(ToolbarItem::UpdateDefs, running([](CommandContext& c) { c.engineUsable = false; })));
}

// The command returned may differ from the one asked about: asking for OpenSentry while the
// monitor runs gives StopSentry with the title STOP_SENTRY. A caller therefore has to use
// state.command and not the command it passed in.
TEST(MenuValidation, TheMonitorItemOffersWhatMakesSenseNow) {
  struct Case {
    Command asked;
    bool running;
    Command carries;
    std::string title;
  };
  // The four cases pair both commands with both states of the monitor. The answer depends on the
  // running state alone, so the two commands act as one item that switches.
  for (const Case& c : {Case{Command::OpenSentry, false, Command::OpenSentry, "LAUNCH_SENTRY"},
                        Case{Command::OpenSentry, true, Command::StopSentry, "STOP_SENTRY"},
                        Case{Command::StopSentry, true, Command::StopSentry, "STOP_SENTRY"},
                        Case{Command::StopSentry, false, Command::OpenSentry, "LAUNCH_SENTRY"}}) {
    const MenuItemState state = validateMenuItem(c.asked,
                                                 running([&](CommandContext& x) { x.sentryRunning = c.running; }));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.command, c.carries);
    // One side is a std::string, so EXPECT_EQ compares the text. With two C strings it would
    // compare addresses, which is why the next test uses EXPECT_STREQ.
    EXPECT_EQ(state.titleKey, c.title);
  }
}

TEST(MenuValidation, PauseReadsContinueWhilePaused) {
  EXPECT_STREQ(validateMenuItem(Command::PauseCurrentProcess, running(scanning)).titleKey, "TOOLBAR_PAUSE");
  EXPECT_STREQ(validateMenuItem(Command::PauseCurrentProcess, running(paused)).titleKey, "TOOLBAR_CONTINUE");
  // The toolbar's Pause item changes its picture along with its label: while paused it shows
  // StartScan2, the image the Start Scan item uses.
  const ToolbarItemLook look = toolbarItemLook(ToolbarItem::Pause, running(paused));
  EXPECT_STREQ(look.labelKey, "TOOLBAR_CONTINUE");
  EXPECT_STREQ(look.image, "StartScan2");
  EXPECT_STREQ(toolbarItemLook(ToolbarItem::Pause, running(scanning)).image, "Pause");
}

// The toolbar has its own rules, checked here in the same way as the menu's. The two can differ
// for one command: with an empty list Clear List is enabled here, while the menu's
// ClearInfectedList is not.
TEST(ToolbarValidation, EachItemFollowsItsRule) {
  struct Case {
    ToolbarItem item;
    std::function<void(CommandContext&)> state;
    bool enabled;
  };
  const std::vector<Case> cases{
      {ToolbarItem::StartScan, idle, true},
      {ToolbarItem::StartScan, updating, false},
      {ToolbarItem::UpdateDefs, scanning, false},
      // While an update runs, Stop can be chosen and Pause cannot.
      {ToolbarItem::Stop, updating, true},
      {ToolbarItem::Pause, updating, false},
      {ToolbarItem::Pause, paused, true},
      {ToolbarItem::Stop, idle, false},
      {ToolbarItem::ViewInFinder, idle, false},
      {ToolbarItem::ViewInFinder, quarantinedRecord, true},
      {ToolbarItem::Delete, quarantinedRecord, true},
      {ToolbarItem::Quarantine, recordInPlace, true},
      {ToolbarItem::Quarantine, quarantinedRecord, false},
      {ToolbarItem::OpenScanlog, idle, false},
      {ToolbarItem::OpenUpdatelog, [](CommandContext& c) { c.updateLogExists = true; }, true},
      // Always, unlike the menu's Clear List.
      {ToolbarItem::ClearList, idle, true},
      {ToolbarItem::ClearConsole, scanning, true},
      {ToolbarItem::Preferences, updating, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateToolbarItem(c.item, running(c.state)), c.enabled) << rowOf(c.item).identifier;
  }
}

// Rows are looked up by identifier and not by enum value, so the mapping from the stored name is
// tested together with the row. Changing an identifier would make layouts stored under the old one
// lose that item, since unknown names are dropped.
TEST(ToolbarItems, TheTwelveItemsWithTheirTextsAndImages) {
  // An empty toolTip stands for a row without a tooltip key, which here is the case for
  // Preferences.
  struct Case {
    std::string identifier, label, palette, toolTip, image;
    Command command;
  };
  // The palette label equals the label except for ViewInFinder, which has TOOLBAR_REVEAL on the
  // toolbar and TOOLBAR_REVEAL_FINDER in the palette. The two fields therefore cannot be merged.
  const std::vector<Case> cases{
      {"Start Scan Item Identifier", "TOOLBAR_START_SCAN", "TOOLBAR_START_SCAN", "TOOLBAR_START_TOOLTIP", "StartScan2",
       Command::StartScan},
      {"Stop Item Identifier", "TOOLBAR_STOP", "TOOLBAR_STOP", "TOOLBAR_STOP_TOOLTIP", "Stop", Command::StopProcess},
      {"Pause Item Identifier", "TOOLBAR_PAUSE", "TOOLBAR_PAUSE", "TOOLBAR_PAUSE_TOOLTIP", "Pause",
       Command::PauseCurrentProcess},
      {"Update Defs Item Identifier", "TOOLBAR_UPDATE", "TOOLBAR_UPDATE", "TOOLBAR_UPDATE_TOOLTIP", "Update",
       Command::UpdateDefs},
      {"Quarantine Item Identifier", "TOOLBAR_QUARANTINE", "TOOLBAR_QUARANTINE", "TOOLBAR_QUARANTINE_TOOLTIP",
       "Quarantine", Command::QuarantineFile},
      {"Delete Item Identifier", "TOOLBAR_DELETE", "TOOLBAR_DELETE", "TOOLBAR_DELETE_TOOLTIP", "Trash",
       Command::DeleteFile},
      {"Open Scanlog Item Identifier", "TOOLBAR_SCANLOG", "TOOLBAR_SCANLOG", "TOOLBAR_SCANLOG_TOOLTIP", "ScanLog",
       Command::OpenScanLog},
      {"Open Updatelog Item Identifier", "TOOLBAR_UPDATELOG", "TOOLBAR_UPDATELOG", "TOOLBAR_UPDATELOG_TOOLTIP",
       "UpdateLog", Command::OpenUpdateLog},
      {"Preferences Item Identifier", "TOOLBAR_PREFS", "TOOLBAR_PREFS", "", "GeneralPreferences", Command::OpenPrefs},
      {"Clear Console Item Identifier", "TOOLBAR_CONSOLE", "TOOLBAR_CONSOLE", "TOOLBAR_CONSOLE_TOOLTIP", "ClearConsole",
       Command::ClearConsole},
      {"Clear List Item Identifier", "TOOLBAR_INFECTIONLIST", "TOOLBAR_INFECTIONLIST", "TOOLBAR_INFECTIONLIST_TOOLTIP",
       "ClearList", Command::ClearInfectedList},
      {"ViewInFinder Item Identifier", "TOOLBAR_REVEAL", "TOOLBAR_REVEAL_FINDER", "TOOLBAR_REVEAL_TOOLTIP",
       "MoreInFinder", Command::RevealInFinder},
  };
  for (const Case& c : cases) {
    const std::optional<ToolbarItem> item = toolbarItemForIdentifier(c.identifier);
    // ASSERT is needed because the optional is dereferenced next. An unknown identifier ends the
    // whole test, so later cases are not checked.
    ASSERT_TRUE(item.has_value()) << c.identifier;
    const ToolbarItemRow& row = rowOf(*item);
    EXPECT_EQ(row.labelKey, c.label);
    EXPECT_EQ(row.paletteLabelKey, c.palette);
    // Building a std::string from a null pointer is undefined, so a null key is turned into an
    // empty string before the comparison.
    EXPECT_EQ(row.toolTipKey ? std::string(row.toolTipKey) : std::string(), c.toolTip);
    EXPECT_EQ(row.image, c.image);
    EXPECT_EQ(row.command, c.command);
    EXPECT_NE(row.themeIcon, nullptr);
  }
  // An unknown or empty identifier gives no item instead of a default one, and the reading of
  // stored layouts depends on that.
  EXPECT_FALSE(toolbarItemForIdentifier("Print Item Identifier").has_value());
  EXPECT_FALSE(toolbarItemForIdentifier("").has_value());
}

TEST(ToolbarItems, DefaultAndAllowedSetsInTheirOrder) {
  using T = ToolbarItem;
  // begin() and end() come from two separate calls, so the function has to return a view of one
  // lasting sequence. If it returned a new vector each time, the iterators would belong to
  // different containers. The same holds for allowedToolbarItems below.
  EXPECT_EQ(std::vector<T>(defaultToolbarItems().begin(), defaultToolbarItems().end()),
            (std::vector<T>{T::StartScan, T::Stop, T::Pause, T::FlexibleSpace, T::UpdateDefs, T::FlexibleSpace,
                            T::OpenScanlog, T::OpenUpdatelog, T::FlexibleSpace, T::Preferences}));
  // The order counts, not just the membership. Each item of the default set is also in this one,
  // and a new default item has to be added to both.
  EXPECT_EQ(std::vector<T>(allowedToolbarItems().begin(), allowedToolbarItems().end()),
            (std::vector<T>{T::StartScan, T::Stop, T::Pause, T::ViewInFinder, T::Quarantine, T::Delete, T::OpenScanlog,
                            T::OpenUpdatelog, T::UpdateDefs, T::Preferences, T::ClearConsole, T::ClearList,
                            T::OpenQuarantine, T::Customize, T::FlexibleSpace, T::Space, T::Separator}));
}

TEST(ToolbarItems, AStoredLayoutKeepsWhatItCanShow) {
  using T = ToolbarItem;
  // Seven names become five items. "No Such Item" is dropped as unknown and the second Stop as a
  // repeat, while the second Separator stays: a command item may stand once, a separator more than
  // once.
  const std::vector<std::string> stored{"Stop Item Identifier",          "No Such Item",
                                        "Separator Item Identifier",     "Stop Item Identifier",
                                        "Separator Item Identifier",     "ViewInFinder Item Identifier",
                                        "Flexible Space Item Identifier"};
  const std::vector<T> items = toolbarItemsFromIdentifiers(stored);
  EXPECT_EQ(items, (std::vector<T>{T::Stop, T::Separator, T::Separator, T::ViewInFinder, T::FlexibleSpace}));
  // Writing the items out as identifiers and reading them back must change nothing, or a layout
  // would shift each time it is saved and loaded.
  EXPECT_EQ(toolbarItemsFromIdentifiers(identifiersOf(items)), items);
  EXPECT_TRUE(toolbarItemsFromIdentifiers({}).empty());
}

TEST(CommandTable, EveryMenuItemHasItsOwnNameAndATitle) {
  std::set<std::string> names;
  for (const CommandRow& row : commandTable()) {
    // insert() reports false for a name already in the set, so two rows sharing an object name
    // fail at the second one.
    EXPECT_TRUE(names.insert(row.objectName).second) << row.objectName;
    ASSERT_NE(row.titleKey, nullptr);
    // Addresses are compared, so rowOf has to return the table's own row and not a copy. It also
    // catches a command listed twice, because a lookup can return only one of the two rows.
    EXPECT_EQ(&rowOf(row.command), &row);
  }
  for (auto menu : {sourceListContextMenu(), infectedListContextMenu()}) {
    // This makes sure that each command named in the two context menus has a row in the table.
    for (Command command : menu) EXPECT_NO_THROW(rowOf(command));
  }
}
