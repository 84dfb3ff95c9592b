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
//   EditSession      a preferences window's edits, apart from the controller's
//                    pending values: saved or cancelled on their own.
//   ChangeObserver   inotify on the domains' files, delivered on a RunLoop.
//
// Every class here is safe to use from several threads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "platform/prefs/DomainStore.h"

namespace korvane::prefs {

class UserDefaults {
 public:
  // The defaults of a program whose own domain is ownDomain (a suite handle
  // opened on a named domain is the same thing).
  explicit UserDefaults(std::string ownDomain, std::shared_ptr<DomainStore> store = DomainStore::shared());

  const std::string& ownDomain() const;
  std::shared_ptr<DomainStore> store() const;

  void addSuite(const std::string& domain);         // searched after the own domain
  void registerDefaults(const Dictionary& values);  // searched last, never written

  // This handle's unsynchronized value, else the own domain, the suites in the
  // order added, the registered defaults. A removed key is looked up past the
  // own domain at once, as it will be after synchronize().
  std::optional<Value> object(const std::string& key) const;
  // The same lookup without the own domain (and without this handle's changes).
  std::optional<Value> objectOutsideOwnDomain(const std::string& key) const;

  void set(const std::string& key, std::optional<Value> value);  // none removes
  void remove(const std::string& key) { set(key, std::nullopt); }
  bool hasUnsynchronizedChanges() const;

  // Writes this handle's changes to its own domain's file. On failure the
  // changes that did not reach it (all of them, or only a value the file
  // cannot hold) stay pending, still visible here, for the next synchronize().
  CommitError synchronize();

  // Writes the given changes, not this handle's, to the own domain's file, in
  // turn with synchronize() (a later write never reaches the file before an
  // earlier one). A change of this handle to a key written here is dropped:
  // the written value is the newer one. unsaved holds what did not reach the
  // file (all on a failure, or only a value the file cannot hold).
  struct Outcome {
    CommitError error;
    std::vector<Change> unsaved;
  };
  Outcome write(std::vector<Change> changes);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::prefs

#include "platform/prefs/DefaultsController.h"
