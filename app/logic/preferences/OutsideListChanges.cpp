/*
 * Merges rows that the store gained from elsewhere into lists being edited in the window. base_
 * remembers each list as last seen in the store: rebase sets it, and takeUp compares the store
 * with it, merges, and moves it on.
 */
#include "app/logic/preferences/OutsideListChanges.h"

#include <algorithm>

#include "app/logic/preferences/PreferenceList.h"
#include "platform/prefs/EditSession.h"

namespace korvane::app {
namespace {

constexpr PreferenceList::Kind kLists[] = {PreferenceList::Kind::ScheduledPaths, PreferenceList::Kind::WatchedFolders,
                                           PreferenceList::Kind::Exclusions};

plist::Array arrayOf(const std::optional<plist::Value>& value) {
  return value && value->array() ? *value->array() : plist::Array{};
}

}  // namespace

OutsideListChanges::OutsideListChanges(StoreValue storeValue) : storeValue_(std::move(storeValue)) {}

void OutsideListChanges::rebase() {
  for (const PreferenceList::Kind kind : kLists) {
    const std::string key = PreferenceList::keyOf(kind);
    base_[key] = storeValue_(key);
  }
}

void OutsideListChanges::takeUp(prefs::EditSession& session) {
  const auto edited = session.changedKeys();
  for (const PreferenceList::Kind kind : kLists) {
    const std::string key = PreferenceList::keyOf(kind);
    auto store = storeValue_(key);
    std::optional<plist::Value>& base = base_[key];
    // An unchanged store has nothing to add, however much the window's own list differs.
    if (store == base) continue;
    if (std::find(edited.begin(), edited.end(), key) != edited.end()) {
      const auto window = session.value(key);
      // Only a list the window holds as a list is merged into.
      if (window && window->array()) {
        plist::Array merged = withAdditions(*window->array(), arrayOf(base), arrayOf(store));
        // The merge can only lengthen the list, so an equal size means nothing was added and the
        // session is left alone.
        if (merged.size() != window->array()->size()) session.setValue(key, plist::Value(std::move(merged)));
      }
    }
    base = std::move(store);
  }
}

// With base {A, B}, store {A, B, C} and window {B, D} the result is {B, D, C}: A, deleted in the
// window, stays deleted. Each base element accounts for one equal store element, so a second copy
// in the store counts as an addition, though it is appended only if merged lacks it.
plist::Array OutsideListChanges::withAdditions(const plist::Array& window, const plist::Array& base,
                                               const plist::Array& store) {
  plist::Array merged = window;
  plist::Array unmatched = base;
  for (const plist::Value& element : store) {
    const auto known = std::find(unmatched.begin(), unmatched.end(), element);
    if (known != unmatched.end()) {
      unmatched.erase(known);
      continue;
    }
    if (std::find(merged.begin(), merged.end(), element) == merged.end()) merged.push_back(element);
  }
  return merged;
}

}  // namespace korvane::app
