#pragma once
// Pending values over a UserDefaults, committed by save() and dropped by
// revert(); with immediate application on, every change is saved at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // Writes the pending values to the defaults' own domain. What does not
  // reach the file (all of it on a failure, or only a value the file cannot
  // hold) stays pending, still visible, until the next save() or revert().
  CommitError save();
  // The same for the pending values of these keys only; the rest stays pending.
  CommitError saveKeys(const std::vector<std::string>& keys);
  // Writes changes held elsewhere (an EditSession's) to the own domain; each
  // one written replaces this controller's pending value of its key.
  UserDefaults::Outcome write(std::vector<Change> changes);
  // Drops the pending values, a failed save()'s included.
  void revert();
  // Pending values become the initial values (a reset to factory values).
  void revertToInitialValues();

 private:
  struct State;
  CommitError savePending(const std::vector<std::string>* onlyKeys);

  std::shared_ptr<State> state_;
};

}  // namespace korvane::prefs
