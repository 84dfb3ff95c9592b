#pragma once
// Per-user preferences with the layering of a desktop defaults system.
//
//   DomainStore      the files: one property list per domain at
//                    <folder>/<domain>.plist, cached per process, re-read when
//                    the file changed on disk, committed under an advisory lock
//                    by merging only the keys this process changed.
//   UserDefaults     a program's view: its own domain, then added suites, then
//                    registered defaults (memory only). Writes go to the own
//                    domain and reach the disk at synchronize().
//   DefaultsController  pending values over a UserDefaults, with save (commit)
//                    and revert, and the initial values a reset restores.
//
// Every class here is safe to use from several threads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::prefs {

using plist::Dictionary;
using plist::Value;

// The outcome of a commit: empty when it reached the disk, else why not.
using CommitError = std::optional<std::string>;

class DomainStore {
 public:
  // The store of this user's preferences folder (paths::preferencesFolder()).
  static std::shared_ptr<DomainStore> shared();
  // A store over another folder (tests, tools).
  static std::shared_ptr<DomainStore> atFolder(std::string folder);

  virtual ~DomainStore() = default;
  virtual const std::string& folder() const = 0;
  virtual std::string pathOfDomain(const std::string& domain) const = 0;

  // The domain's current contents; a stat, not a parse, when the file is unchanged.
  virtual Dictionary snapshot(const std::string& domain) = 0;
  virtual std::optional<Value> read(const std::string& domain, const std::string& key) = 0;

  // Applies the changes (a value sets the key, none removes it) to what is on
  // disk now, and replaces the file atomically. Other keys stay as another
  // process left them. A damaged file is moved aside first (see the .cpp).
  virtual CommitError commit(const std::string& domain,
                             const std::vector<std::pair<std::string, std::optional<Value>>>& changes) = 0;
};

class UserDefaults {
 public:
  // The defaults of a program whose own domain is ownDomain (a suite handle
  // opened on a named domain is the same thing).
  explicit UserDefaults(std::string ownDomain, std::shared_ptr<DomainStore> store = DomainStore::shared());

  const std::string& ownDomain() const;
  std::shared_ptr<DomainStore> store() const;

  void addSuite(const std::string& domain);        // searched after the own domain
  void registerDefaults(const Dictionary& values);  // searched last, never written

  std::optional<Value> object(const std::string& key) const;
  void set(const std::string& key, std::optional<Value> value);  // none removes
  void remove(const std::string& key) { set(key, std::nullopt); }

  // Writes this handle's changes to its own domain's file.
  CommitError synchronize();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class DefaultsController {
 public:
  explicit DefaultsController(std::shared_ptr<UserDefaults> defaults);

  std::shared_ptr<UserDefaults> defaults() const;

  void setInitialValues(const Dictionary& values);
  const Dictionary& initialValues() const;

  void setAppliesImmediately(bool immediately);
  bool appliesImmediately() const;

  // Pending value first, then the defaults' search list.
  std::optional<Value> value(const std::string& key) const;
  // A pending change (applied at once when appliesImmediately()). None removes.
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
