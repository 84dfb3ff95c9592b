/*
 * Holds a private map of edits in front of a DefaultsController, whose own pending values it
 * leaves alone until a save. Saving copies the map, hands the copy to the controller's write(),
 * and erases the edits that reached the file. The mutex is free during that write, so reads and
 * new edits can go on meanwhile.
 */
#include "platform/prefs/EditSession.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace korvane::prefs {

struct EditSession::State {
  explicit State(std::shared_ptr<DefaultsController> c) : controller(std::move(c)) {}
  const std::shared_ptr<DefaultsController> controller;
  mutable std::mutex mutex;
  std::mutex saving;  // one save at a time, taken before mutex
  std::map<std::string, std::optional<Value>> edits;
};

EditSession::EditSession(std::shared_ptr<DefaultsController> controller)
    : state_(std::make_shared<State>(std::move(controller))) {}

std::optional<Value> EditSession::value(const std::string& key) const {
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->edits.find(key);
    if (it != state_->edits.end()) {
      if (it->second) return it->second;
      // Removed: what the key will read as once saved.
      if (auto outside = state_->controller->defaults()->objectOutsideOwnDomain(key)) return outside;
      // The controller's value() is not used for a removed key: it could return the controller's
      // pending value or the saved one, and a successful save() discards both.
      const Dictionary initial = state_->controller->initialValues();
      const auto found = initial.find(key);
      if (found == initial.end()) return std::nullopt;
      return found->second;
    }
  }
  return state_->controller->value(key);
}

void EditSession::setValue(const std::string& key, std::optional<Value> value) {
  std::lock_guard lock(state_->mutex);
  state_->edits.insert_or_assign(key, std::move(value));
}

bool EditSession::hasChanges() const {
  std::lock_guard lock(state_->mutex);
  return !state_->edits.empty();
}

std::vector<std::string> EditSession::changedKeys() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> keys;
  for (const auto& [key, value] : state_->edits) keys.push_back(key);
  return keys;
}

CommitError EditSession::save() {
  std::lock_guard order(state_->saving);
  std::vector<Change> changes;
  {
    std::lock_guard lock(state_->mutex);
    changes.assign(state_->edits.begin(), state_->edits.end());
  }
  if (changes.empty()) return std::nullopt;
  // The controller takes its own save lock in here, so the order is this session's saving mutex
  // first, then the controller's.
  const auto outcome = state_->controller->write(changes);
  std::lock_guard lock(state_->mutex);
  for (const auto& change : changes) {
    if (std::find(outcome.unsaved.begin(), outcome.unsaved.end(), change) != outcome.unsaved.end()) continue;
    const auto it = state_->edits.find(change.first);
    // Erased only if unchanged since the copy: when 1 was written but the key was set to 2
    // meanwhile, the edit 2 stays for the next save().
    if (it != state_->edits.end() && it->second == change.second) state_->edits.erase(it);
  }
  return outcome.error;
}

void EditSession::cancel() {
  std::lock_guard lock(state_->mutex);
  state_->edits.clear();
}

}  // namespace korvane::prefs
