/*
 * Keeps unsaved preference changes in a map over a UserDefaults and moves them to it in batches. A
 * setter records its change in the map; a save copies entries out, writes the copy, then erases
 * those that reached the file, so a failed one stays readable and is retried by the next save. One
 * mutex orders whole saves, the other guards the values in memory and is free while savePending()
 * writes.
 */
#include "platform/prefs/DefaultsController.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

namespace korvane::prefs {

struct DefaultsController::State {
  explicit State(std::shared_ptr<UserDefaults> d) : defaults(std::move(d)) {}
  const std::shared_ptr<UserDefaults> defaults;
  mutable std::mutex mutex;
  // One save at a time, taken before mutex: a later save reads the pending
  // values only after an earlier one has written its own.
  std::mutex saving;
  Dictionary initial;
  bool immediately = true;
  // An entry without a value is a pending removal, which is not the same as having no entry.
  std::map<std::string, std::optional<Value>> pending;
};

DefaultsController::DefaultsController(std::shared_ptr<UserDefaults> defaults)
    : state_(std::make_shared<State>(std::move(defaults))) {}

std::shared_ptr<UserDefaults> DefaultsController::defaults() const { return state_->defaults; }

void DefaultsController::setInitialValues(const Dictionary& values) {
  std::lock_guard lock(state_->mutex);
  state_->initial = values;
}

Dictionary DefaultsController::initialValues() const {
  std::lock_guard lock(state_->mutex);
  return state_->initial;
}

void DefaultsController::setAppliesImmediately(bool immediately) {
  {
    std::lock_guard lock(state_->mutex);
    state_->immediately = immediately;
  }
  // Runs after the block above has released the mutex: hasUnappliedChanges() and save() lock it
  // themselves, and it is not recursive.
  if (immediately && hasUnappliedChanges()) {
    if (auto error = save()) systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
  }
}

bool DefaultsController::appliesImmediately() const {
  std::lock_guard lock(state_->mutex);
  return state_->immediately;
}

std::optional<Value> DefaultsController::value(const std::string& key) const {
  std::optional<Value> found;
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->pending.find(key);
    if (it != state_->pending.end()) {
      if (it->second) return it->second;
      // The own domain may still hold the removed key, so it is left out of the lookup; if nothing
      // else has the key, the initial value below is used.
      found = state_->defaults->objectOutsideOwnDomain(key);
    } else {
      found = state_->defaults->object(key);
    }
    if (found) return found;
    const auto i = state_->initial.find(key);
    if (i != state_->initial.end()) return i->second;
  }
  return std::nullopt;
}

void DefaultsController::setValue(const std::string& key, std::optional<Value> value) {
  bool immediately;
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.insert_or_assign(key, std::move(value));
    immediately = state_->immediately;
  }
  // save() takes every pending entry, so an earlier change that failed to reach the file is tried
  // again along with this one.
  if (immediately) {
    if (auto error = save()) systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
  }
}

bool DefaultsController::hasUnappliedChanges() const {
  std::lock_guard lock(state_->mutex);
  return !state_->pending.empty();
}

CommitError DefaultsController::save() { return savePending(nullptr); }

CommitError DefaultsController::saveKeys(const std::vector<std::string>& keys) { return savePending(&keys); }

// A null onlyKeys selects every pending entry; an empty list selects none, and nothing is written.
CommitError DefaultsController::savePending(const std::vector<std::string>* onlyKeys) {
  std::lock_guard order(state_->saving);
  std::vector<Change> changes;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : state_->pending)
      if (!onlyKeys || std::find(onlyKeys->begin(), onlyKeys->end(), key) != onlyKeys->end())
        changes.emplace_back(key, value);
  }
  if (changes.empty()) return std::nullopt;
  // The values stay pending while they are written, so readers see no gap.
  const auto outcome = state_->defaults->write(changes);
  std::lock_guard lock(state_->mutex);
  for (const auto& change : changes) {
    if (std::find(outcome.unsaved.begin(), outcome.unsaved.end(), change) != outcome.unsaved.end()) continue;
    const auto it = state_->pending.find(change.first);
    // A value set again meanwhile stays for the next save.
    if (it != state_->pending.end() && it->second == change.second) state_->pending.erase(it);
  }
  return outcome.error;
}

UserDefaults::Outcome DefaultsController::write(std::vector<Change> changes) {
  std::lock_guard order(state_->saving);
  auto outcome = state_->defaults->write(changes);
  std::lock_guard lock(state_->mutex);
  // Erased by key without comparing values, since the written value supersedes the pending one:
  // with 1 pending and 2 written, value() must fall through to the defaults instead of showing 1.
  for (const auto& change : changes)
    if (std::find(outcome.unsaved.begin(), outcome.unsaved.end(), change) == outcome.unsaved.end())
      state_->pending.erase(change.first);
  return outcome;
}

void DefaultsController::revert() {
  std::lock_guard lock(state_->mutex);
  state_->pending.clear();
}

void DefaultsController::revertToInitialValues() {
  std::lock_guard lock(state_->mutex);
  state_->pending.clear();
  // Each initial value is queued as a set, not a removal, so a save stores it explicitly; keys
  // without an initial value only lose their pending change.
  for (const auto& [key, value] : state_->initial) state_->pending.insert_or_assign(key, value);
}

}  // namespace korvane::prefs
