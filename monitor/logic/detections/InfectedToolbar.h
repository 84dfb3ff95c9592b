#pragma once
// The infected-items window's toolbar as data: its four items, in order, and
// the rule that enables each.
#include <vector>

#include "monitor/logic/status/SentryMenus.h"

namespace korvane::monitor {

struct ToolbarItem {
  const char* identifier;
  const char* labelKey;
  const char* paletteLabelKey;
  const char* toolTipKey;
  const char* image;  // the picture's name; the window maps it to a theme icon
  SentryCommand command;
};

class InfectedToolbar {
 public:
  static constexpr const char* kIdentifier = "My Document Toolbar Identifier";
  static const std::vector<ToolbarItem>& items();

  // validateToolbarItem. Delete is enabled for any selection (the action
  // passes over rows already in the Trash), unlike its menu item.
  static bool enabled(SentryCommand command, const SelectionFacts& selection);
};

}  // namespace korvane::monitor
