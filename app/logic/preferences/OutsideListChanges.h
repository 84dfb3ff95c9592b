#pragma once
// Changes made to the window's three lists from elsewhere while the window
// holds its own edits: an exclusion added from the infected list, a record
// written by another program. The window writes only the keys its user
// changed, so a list it did not edit reads the store's value through the
// session and needs nothing here. A list edited in the window as well keeps
// the window's list and gets the store's additions appended to it (what the
// store gained since the window last took the list up), so neither side's
// rows are lost at Save.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

class OutsideListChanges {
 public:
  // The store's value of a key, without the window's edits.
  using StoreValue = std::function<std::optional<plist::Value>(const std::string& key)>;

  explicit OutsideListChanges(StoreValue storeValue);

  // The window now starts from the store's lists (opened, cancelled, saved).
  void rebase();
  // Appends the store's additions to every list the session has edited, and
  // starts again from the store's lists.
  void takeUp(prefs::EditSession& session);

  // window + the elements of store that base lacks and window does not hold yet.
  static plist::Array withAdditions(const plist::Array& window, const plist::Array& base, const plist::Array& store);

 private:
  StoreValue storeValue_;
  std::map<std::string, std::optional<plist::Value>> base_;
};

}  // namespace korvane::app
