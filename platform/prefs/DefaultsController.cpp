#include "platform/prefs/DefaultsController.h"

#include <map>
#include <mutex>

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

namespace korvane::prefs {

struct DefaultsController::State {
  explicit State(std::shared_ptr<UserDefaults> d) : defaults(std::move(d)) {}
  const std::shared_ptr<UserDefaults> defaults;
  mutable std::mutex mutex;
  Dictionary initial;
  bool immediately = true;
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
  if (immediately && hasUnappliedChanges()) {
    if (auto error = save())
      systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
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
  if (immediately) {
    if (auto error = save())
      systemlog::write(text::format("Cannot save the preferences: %@", {*error}));
  }
}

bool DefaultsController::hasUnappliedChanges() const {
  std::lock_guard lock(state_->mutex);
  return !state_->pending.empty();
}

CommitError DefaultsController::save() {
  std::map<std::string, std::optional<Value>> pending;
  {
    std::lock_guard lock(state_->mutex);
    pending.swap(state_->pending);
    // Applied to the defaults under our lock, so no reader sees a gap between the layers.
    for (auto& [key, value] : pending) state_->defaults->set(key, std::move(value));
  }
  return state_->defaults->synchronize();
}

void DefaultsController::revert() {
  std::lock_guard lock(state_->mutex);
  state_->pending.clear();
}

void DefaultsController::revertToInitialValues() {
  std::lock_guard lock(state_->mutex);
  state_->pending.clear();
  for (const auto& [key, value] : state_->initial) state_->pending.insert_or_assign(key, value);
}

}  // namespace korvane::prefs
