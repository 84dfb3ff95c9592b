#pragma once
// Pending values over a UserDefaults, committed by save() and dropped by
// revert(); with immediate application on, every change is saved at once.
#include <memory>
#include <optional>
#include <string>

#include "platform/prefs/UserDefaults.h"

namespace korvane::prefs {

class DefaultsController {
 public:
  explicit DefaultsController(std::shared_ptr<UserDefaults> defaults);

  std::shared_ptr<UserDefaults> defaults() const;

  // Values read where neither the pending values nor the defaults hold the key.
  void setInitialValues(const Dictionary& values);
  Dictionary initialValues() const;

  // On by default. Switching it on saves what is pending.
  void setAppliesImmediately(bool immediately);
  bool appliesImmediately() const;

  // Pending value first, then the defaults' search list, then the initial
  // values. A pending removal reads as the key will read once it is saved.
  std::optional<Value> value(const std::string& key) const;
  // A pending change (saved at once when appliesImmediately()). None removes.
  void setValue(const std::string& key, std::optional<Value> value);
  bool hasUnappliedChanges() const;

  // Applies the pending values to the defaults and synchronizes them.
  CommitError save();
  // Drops the pending values.
  void revert();
  // Pending values become the initial values (a reset to factory values).
  void revertToInitialValues();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::prefs
