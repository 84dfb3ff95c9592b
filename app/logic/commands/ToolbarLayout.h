#pragma once
// The user's toolbar layout, kept in the main application's preferences as
// the list of its items' identifiers. A stored value that is no list of texts
// gives the default layout; unknown identifiers are left out.
#include <optional>
#include <string>
#include <vector>

#include "app/logic/commands/ToolbarItems.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class ToolbarLayout {
 public:
  static constexpr const char* kKey = "MainToolbarItems";

  static std::vector<ToolbarItem> load(const core::KVUtils& utils);
  // Sets the value and commits it. A commit that fails puts the stored value
  // back (so no later save writes it) and answers a line for the user.
  static std::optional<std::string> save(core::KVUtils& utils, const std::vector<ToolbarItem>& items);
};

}  // namespace korvane::app
