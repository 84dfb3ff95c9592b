/*
 * Converts between toolbar items and the identifier list kept under one preference key. Loading
 * falls back to the default layout, and saving commits at once.
 */
#include "app/logic/commands/ToolbarLayout.h"

#include <string>

#include "core/controller/KVUtils.h"
#include "platform/base/TextFormat.h"

namespace korvane::app {

std::vector<ToolbarItem> ToolbarLayout::load(const core::KVUtils& utils) {
  const std::vector<ToolbarItem> defaults(defaultToolbarItems().begin(), defaultToolbarItems().end());
  const std::optional<plist::Value> stored = utils.readPreferenceForKey(kKey);
  const plist::Array* list = stored ? stored->array() : nullptr;
  // An absent key ends here, but a stored empty list does not: it goes on to the conversion with
  // no identifiers.
  if (list == nullptr) return defaults;
  std::vector<std::string> identifiers;
  for (const plist::Value& element : *list) {
    const std::string* identifier = element.string();
    if (identifier == nullptr) return defaults;
    identifiers.push_back(*identifier);
  }
  return toolbarItemsFromIdentifiers(identifiers);
}

std::optional<std::string> ToolbarLayout::save(core::KVUtils& utils, const std::vector<ToolbarItem>& items) {
  // Read before the new value is set, because a failed commit below needs the old one to restore;
  // an absent key is remembered as none.
  const std::optional<plist::Value> previous = utils.readPreferenceForKey(kKey);
  plist::Array list;
  for (const std::string& identifier : identifiersOf(items)) list.emplace_back(identifier);
  utils.setPreference(plist::Value(std::move(list)), kKey);
  const prefs::CommitError error = utils.syncPrefs();
  if (!error) return std::nullopt;
  utils.setPreference(previous, kKey);
  return text::format("The toolbar could not be saved: %@. It is as it was.", {*error});
}

}  // namespace korvane::app
