#pragma once
// The DomainStore over a folder of XML property-list files.
//
// Reads are cached per domain with the file's stamp: a read of an unchanged
// file costs one stat(). A file changed so recently that its stamp cannot be
// trusted (see FileStamp::isRecentAt) is read again and compared byte for
// byte, but parsed only when the bytes differ.
//
// Lock order: mutex_ may be held while taking a DomainLock; a DomainLock is
// never held while taking mutex_ (commit updates the cache after unlocking).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/prefs/DomainStore.h"
#include "platform/prefs/FileStamp.h"

namespace korvane::prefs {

class FileDomainStore final : public DomainStore {
 public:
  explicit FileDomainStore(std::string folder, std::chrono::milliseconds lockTimeout = kDefaultLockTimeout);

  const std::string& folder() const override { return folder_; }
  std::string pathOfDomain(const std::string& domain) const override;
  Dictionary snapshot(const std::string& domain) override;
  std::optional<Value> read(const std::string& domain, const std::string& key) override;
  CommitError commit(const std::string& domain, const std::vector<Change>& changes) override;
  std::uint64_t parseCount() const override;

 private:
  struct Entry {
    FileStamp stamp;  // of the file the contents came from
    bool loaded = false;
    bool recent = false;      // stamp not yet trustworthy: compare bytes
    bool unreadable = false;  // said once in the system log
    bool damaged = false;     // the file at stamp is no property list; contents are the last good ones
    std::string bytes;        // kept only while recent
    std::shared_ptr<const Dictionary> contents = std::make_shared<const Dictionary>();

    // Known to be empty while the file keeps this stamp (missing, or damaged).
    static Entry emptyAt(const FileStamp& stamp) {
      Entry entry;
      entry.stamp = stamp;
      entry.loaded = true;
      return entry;
    }
  };
  struct Parsed;
  // The steps of a commit.
  struct CommitBase {
    FileStamp stamp;
    std::shared_ptr<const Dictionary> cached;  // trustworthy at stamp, or none
    bool recent = false;
    std::string bytes;  // the cached file's bytes, while recent
    std::shared_ptr<const Dictionary> lastGood = std::make_shared<const Dictionary>();
  };
  struct OnDisk {
    std::shared_ptr<const Dictionary> contents;
    unsigned mode = 0600;
    bool exists = false;
  };
  struct Merged {
    bool changed = false;
    std::shared_ptr<const Dictionary> contents;
    std::string document;
    CommitError refusal;  // some values refused, the others written
  };
  CommitBase cacheForCommit(const std::string& domain);
  CommitError readDiskLocked(const std::string& domain, const CommitBase& base, OnDisk& disk);
  static CommitError merge(const std::string& domain, const OnDisk& disk, const std::vector<Change>& changes,
                           Merged& merged);
  void rememberWritten(const std::string& domain, Merged& merged, const FileStamp& writtenStamp);

  std::shared_ptr<const Dictionary> current(const std::string& domain);
  void reload(const std::string& domain, Entry& entry);
  Parsed parse(const std::string& bytes);
  // Only for a commit, which holds the domain's lock. Logs one line. None when
  // moved (or already replaced by someone).
  std::optional<std::string> moveDamagedAsideLocked(const std::string& domain, const FileStamp& damaged,
                                                    const std::string& reason);
  std::string lockPathOf(const std::string& domain) const;
  // A file name in the folder: no "/", not hidden, not empty.
  static bool isValidDomainName(const std::string& domain);

  const std::string folder_;
  const std::chrono::milliseconds lockTimeout_;
  std::mutex mutex_;        // the cache
  std::mutex commitMutex_;  // one commit at a time in this process
  std::map<std::string, Entry> entries_;
  std::atomic<std::uint64_t> parses_{0};
};

}  // namespace korvane::prefs
