#pragma once
// The files behind the preferences domains: one property list per domain at
// <folder>/<domain>.plist. Safe to use from several threads and processes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::prefs {

using plist::Dictionary;
using plist::Value;

// The outcome of a commit: empty when it reached the disk, else why not.
using CommitError = std::optional<std::string>;

// One change of a commit: a value sets the key, none removes it.
using Change = std::pair<std::string, std::optional<Value>>;

// How long a commit waits for another program's commit of the same domain:
// far longer than any commit takes (a read, a write, two fsyncs of a small
// file), so a holder past it is stuck, and the commit fails saying so.
inline constexpr std::chrono::milliseconds kDefaultLockTimeout{5000};

class DomainStore {
 public:
  // The store of this user's preferences folder (paths::preferencesFolder()),
  // one per process and folder.
  static std::shared_ptr<DomainStore> shared();
  // A store over another folder (tests, tools).
  static std::shared_ptr<DomainStore> atFolder(std::string folder,
                                               std::chrono::milliseconds lockTimeout = kDefaultLockTimeout);

  virtual ~DomainStore() = default;
  virtual const std::string& folder() const = 0;
  virtual std::string pathOfDomain(const std::string& domain) const = 0;

  // The domain's current contents; a stat, not a parse, when the file is
  // unchanged. Reading never writes: a damaged file (half written by an
  // editor, say) is left where it is and the values last read from the domain
  // stay in use (none, if it was never read whole), said once in the system log.
  virtual Dictionary snapshot(const std::string& domain) = 0;
  virtual std::optional<Value> read(const std::string& domain, const std::string& key) = 0;

  // Applies the changes to what is on disk now, under an advisory lock, and
  // replaces the file atomically. Other keys stay as another process left them.
  // A damaged file is moved aside first, never overwritten, and the changes
  // are applied to the values last read whole; when the file cannot be read,
  // the lock is not had within the lock timeout, or the new file cannot be
  // written, the old file stays whole and the error says why. A value the file cannot hold (a text that is not
  // UTF-8) is refused alone: the error names its key, the others are written.
  virtual CommitError commit(const std::string& domain, const std::vector<Change>& changes) = 0;

  // How many times this store has parsed a file (tests and benchmarks show
  // with it that an unchanged domain is not parsed again).
  virtual std::uint64_t parseCount() const = 0;
};

}  // namespace korvane::prefs
