/*
 * Keeps the toolbar's fixed item table and decides, from facts about the list and its selection,
 * which commands are enabled.
 */
#include "monitor/logic/detections/InfectedToolbar.h"

namespace korvane::monitor {

const std::vector<ToolbarItem>& InfectedToolbar::items() {
  // Built on the first call and then shared, so the returned reference stays valid. The label
  // fields hold string keys, not display text.
  static const std::vector<ToolbarItem> items{
      {"ViewInFinder Item Identifier", "TOOLBAR_REVEAL", "TOOLBAR_REVEAL_FINDER", "TOOLBAR_REVEAL_TOOLTIP",
       "MoreInFinder", SentryCommand::Reveal},
      {"Quarantine Item Identifier", "TOOLBAR_QUARANTINE", "TOOLBAR_QUARANTINE", "TOOLBAR_QUARANTINE_TOOLTIP",
       "Quarantine", SentryCommand::Quarantine},
      {"Delete Item Identifier", "TOOLBAR_DELETE", "TOOLBAR_DELETE", "TOOLBAR_DELETE_TOOLTIP", "Trash",
       SentryCommand::Delete},
      {"Clear List Item Identifier", "TOOLBAR_INFECTIONLIST", "TOOLBAR_INFECTIONLIST", "TOOLBAR_INFECTIONLIST_TOOLTIP",
       "ClearList", SentryCommand::ClearList},
  };
  return items;
}

bool InfectedToolbar::enabled(SentryCommand command, const SelectionFacts& s) {
  switch (command) {
    case SentryCommand::ClearList: return s.listHasRows;
    case SentryCommand::Reveal: return s.rowSelected;
    // One suitable row is enough: with one row already moved and one still in place, the command
    // stays enabled.
    case SentryCommand::Quarantine: return s.rowSelected && s.quarantineFolderSet && s.anySelectedInPlace;
    case SentryCommand::Delete: return s.rowSelected;
    default: return true;
  }
}

}  // namespace korvane::monitor
