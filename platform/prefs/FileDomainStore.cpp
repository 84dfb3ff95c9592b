#include "platform/prefs/FileDomainStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PlistFile.h"
#include "platform/plist/PlistXml.h"
#include "platform/prefs/AtomicFileWriter.h"
#include "platform/prefs/DomainLock.h"

namespace korvane::prefs {

namespace {

struct Now {
  std::int64_t seconds;
  std::int64_t nanoseconds;
};

Now now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Now{ts.tv_sec, ts.tv_nsec};
}

bool isRecent(const FileStamp& stamp) {
  const Now t = now();
  return stamp.isRecentAt(t.seconds, t.nanoseconds);
}

// "20261220T210000", UTC.
std::string timeStampText() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%S", &utc);
  return buffer;
}

// Renames without replacing an existing file; false with errno set otherwise.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// Applies the changes, except those of the skipped keys, to contents; true
// when that changed anything.
bool applyChanges(Dictionary& contents, const std::vector<Change>& changes, const std::set<std::string>& skipped) {
  bool changed = false;
  for (const auto& [key, value] : changes) {
    if (skipped.count(key) != 0) continue;
    const auto it = contents.find(key);
    if (value) {
      if (it != contents.end() && it->second == *value) continue;
      contents.insert_or_assign(key, *value);
    } else {
      if (it == contents.end()) continue;
      contents.erase(it);
    }
    changed = true;
  }
  return changed;
}

}  // namespace

struct FileDomainStore::Parsed {
  std::optional<Dictionary> contents;
  std::string reason;  // why there are none
};

std::shared_ptr<DomainStore> DomainStore::shared() {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<DomainStore>> stores;
  const std::string folder = paths::preferencesFolder();
  std::lock_guard lock(mutex);
  auto& store = stores[folder];
  if (!store) store = std::make_shared<FileDomainStore>(folder);
  return store;
}

std::shared_ptr<DomainStore> DomainStore::atFolder(std::string folder, std::chrono::milliseconds lockTimeout) {
  return std::make_shared<FileDomainStore>(std::move(folder), lockTimeout);
}

FileDomainStore::FileDomainStore(std::string folder, std::chrono::milliseconds lockTimeout)
    : folder_(std::move(folder)), lockTimeout_(lockTimeout) {}

std::string FileDomainStore::pathOfDomain(const std::string& domain) const { return folder_ + "/" + domain + ".plist"; }

std::string FileDomainStore::lockPathOf(const std::string& domain) const { return pathOfDomain(domain) + ".lock"; }

std::uint64_t FileDomainStore::parseCount() const { return parses_.load(); }

Dictionary FileDomainStore::snapshot(const std::string& domain) { return *current(domain); }

std::optional<Value> FileDomainStore::read(const std::string& domain, const std::string& key) {
  const auto contents = current(domain);
  const auto it = contents->find(key);
  if (it == contents->end()) return std::nullopt;
  return it->second;
}

bool FileDomainStore::isValidDomainName(const std::string& domain) {
  return !domain.empty() && domain[0] != '.' && domain.find('/') == std::string::npos &&
         domain.find('\0') == std::string::npos;
}

std::shared_ptr<const Dictionary> FileDomainStore::current(const std::string& domain) {
  static const auto kNothing = std::make_shared<const Dictionary>();
  if (!isValidDomainName(domain)) return kNothing;
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[domain];
  reload(domain, entry);
  return entry.contents;
}

FileDomainStore::Parsed FileDomainStore::parse(const std::string& bytes) {
  ++parses_;
  auto result = plist::readPlist(bytes);
  if (!result) return Parsed{std::nullopt, result.error().message};
  if (!result.value().dictionary()) return Parsed{std::nullopt, "its top value is not a dictionary"};
  return Parsed{std::move(*std::move(result).value().get<Dictionary>()), {}};
}

void FileDomainStore::reload(const std::string& domain, Entry& entry) {
  const std::string path = pathOfDomain(domain);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      if (!entry.loaded || entry.stamp.exists) entry = Entry::emptyAt(FileStamp::missing());
      return;
    }
  } else if (entry.loaded && FileStamp::of(info) == entry.stamp && !entry.recent) {
    return;  // the common case: unchanged, one stat
  }

  // Stamp and bytes from the same open file, so that they belong together.
  std::string bytes;
  auto failure = plist::readWholeFile(path, bytes, &info);
  if (failure && failure->kind == plist::ReadError::Kind::Malformed) {
    // Too large to be ours: damaged, like bytes that do not parse.
    if (!entry.damaged)
      systemlog::write(text::format("Preferences file %@ is damaged (%@); keeping the values read before",
                                    {path, failure->message}));
    entry.damaged = true;
    entry.unreadable = false;
    entry.stamp = FileStamp::of(info);
    entry.loaded = true;
    entry.recent = false;
    entry.bytes.clear();
    return;
  }
  if (failure) {
    if (failure->kind == plist::ReadError::Kind::Missing) {
      entry = Entry::emptyAt(FileStamp::missing());
      return;
    }
    if (!entry.unreadable)
      systemlog::write(
          text::format("Cannot read the preferences file (%@); using what was read before", {failure->message}));
    entry.unreadable = true;
    entry.loaded = true;
    return;
  }
  const FileStamp stamp = FileStamp::of(info);
  entry.unreadable = false;

  if (entry.loaded && entry.recent && stamp == entry.stamp && bytes == entry.bytes) {
    entry.recent = isRecent(stamp);
    if (!entry.recent) entry.bytes.clear();
    return;
  }
  Parsed parsed = parse(bytes);
  const bool wasDamaged = entry.damaged;
  entry.damaged = !parsed.contents;
  if (parsed.contents) {
    entry.contents = std::make_shared<const Dictionary>(std::move(*parsed.contents));
  } else if (!wasDamaged) {
    // A reader never writes: the file may be half written by an editor this
    // very moment. Only a commit, under the lock, sets it aside.
    systemlog::write(
        text::format("Preferences file %@ is damaged (%@); keeping the values read before", {path, parsed.reason}));
  }
  entry.stamp = stamp;
  entry.loaded = true;
  entry.recent = isRecent(stamp);
  entry.bytes = entry.recent ? std::move(bytes) : std::string();
}

std::optional<std::string> FileDomainStore::moveDamagedAsideLocked(const std::string& domain, const FileStamp& damaged,
                                                                   const std::string& reason) {
  const std::string path = pathOfDomain(domain);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !FileStamp::of(info).sameFileAs(damaged))
    return std::nullopt;  // replaced meanwhile by a good commit: nothing to move
  const std::string base = path + ".damaged-" + timeStampText();
  std::string aside = base;
  for (int n = 2; !renameWithoutReplacing(path, aside); ++n) {
    if (errno != EEXIST || n > 100) {
      const std::string message = text::format(
          "Preferences file %@ is damaged (%@) and cannot be moved aside (%@); the preferences were not changed",
          {path, reason, std::string(std::strerror(errno))});
      systemlog::write(message);
      return message;
    }
    aside = base + "-" + std::to_string(n);
  }
  systemlog::write(text::format("Preferences file %@ is damaged (%@); moved it to %@ and wrote the values read before",
                                {path, reason, aside}));
  return std::nullopt;
}

// The cache, taken before the domain's lock (the lock order forbids taking it
// after); it serves for what is on disk when its stamp is trustworthy, or when
// the file is recent but holds the very bytes the cache came from.
FileDomainStore::CommitBase FileDomainStore::cacheForCommit(const std::string& domain) {
  CommitBase base;
  std::lock_guard cacheLock(mutex_);
  const auto it = entries_.find(domain);
  if (it == entries_.end() || !it->second.loaded) return base;
  const Entry& entry = it->second;
  base.lastGood = entry.contents;
  if (entry.unreadable || entry.damaged || !entry.stamp.exists) return base;
  base.stamp = entry.stamp;
  base.cached = entry.contents;
  base.recent = entry.recent;
  if (base.recent) base.bytes = entry.bytes;
  return base;
}

// What is on disk now, under the domain's lock; a damaged file is moved aside
// and replaced by the values read whole last.
CommitError FileDomainStore::readDiskLocked(const std::string& domain, const CommitBase& base, OnDisk& disk) {
  const std::string path = pathOfDomain(domain);
  disk.contents = std::make_shared<const Dictionary>();
  disk.mode = 0600;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "cannot inspect " + path + ": " + std::strerror(errno);
  }
  disk.exists = true;
  const FileStamp stamp = FileStamp::of(info);
  disk.mode = (info.st_mode & 0777) | 0600;
  const bool sameStamp = base.cached && stamp == base.stamp;
  if (sameStamp && !base.recent) {
    disk.contents = base.cached;
    return std::nullopt;
  }
  std::string bytes;
  if (auto failure = plist::readWholeFile(path, bytes)) {
    if (failure->kind == plist::ReadError::Kind::Malformed) {
      // Too large to be ours: damaged, like bytes that do not parse.
      if (auto notMoved = moveDamagedAsideLocked(domain, stamp, failure->message)) return *notMoved;
      disk.exists = false;
      disk.contents = base.lastGood;
      return std::nullopt;
    }
    disk.exists = false;
    if (failure->kind != plist::ReadError::Kind::Missing)
      return failure->message + "; the preferences were not changed";
  } else if (sameStamp && bytes == base.bytes) {
    disk.contents = base.cached;
  } else if (Parsed parsed = parse(bytes); parsed.contents) {
    disk.contents = std::make_shared<const Dictionary>(std::move(*parsed.contents));
  } else if (auto notMoved = moveDamagedAsideLocked(domain, stamp, parsed.reason)) {
    return *notMoved;
  } else {
    disk.contents = base.lastGood;
  }
  return std::nullopt;
}

// The changes merged into what is on disk, as the file's new text. A value the
// file cannot hold (a text that is not UTF-8, such as a file name) is refused on
// its own and the other changes are kept, so that one odd value cannot keep
// every later commit off the disk.
CommitError FileDomainStore::merge(const std::string& domain, const OnDisk& disk, const std::vector<Change>& changes,
                                   Merged& merged) {
  Dictionary contents = *disk.contents;
  merged.changed = applyChanges(contents, changes, {});
  if (!merged.changed) return std::nullopt;
  Value root(std::move(contents));
  auto xml = plist::writeXml(root);
  if (xml.error) {
    std::set<std::string> refused;
    std::string reasons;
    for (const auto& [key, value] : changes) {
      if (!value) continue;
      if (auto why = plist::writeXml(*value).error; why && refused.insert(key).second)
        reasons += (reasons.empty() ? "" : "; ") + ("\"" + key + "\": " + *why);
    }
    if (refused.empty()) return "cannot write the preferences of " + domain + ": " + *xml.error;
    contents = *disk.contents;
    merged.changed = applyChanges(contents, changes, refused);
    merged.refusal = "cannot store in the preferences of " + domain + " (" + reasons + "); " +
                     (merged.changed ? "the other changes were saved" : "the preferences were not changed");
    if (!merged.changed) return merged.refusal;
    root = Value(std::move(contents));
    xml = plist::writeXml(root);
    if (xml.error) return "cannot write the preferences of " + domain + ": " + *xml.error;
  }
  merged.contents = std::make_shared<const Dictionary>(std::move(*root.get<Dictionary>()));
  merged.document = std::move(xml.document);
  return std::nullopt;
}

void FileDomainStore::rememberWritten(const std::string& domain, Merged& merged, const FileStamp& writtenStamp) {
  std::lock_guard cacheLock(mutex_);
  Entry& entry = entries_[domain];
  if (!writtenStamp.exists) {
    // Replaced again at once; the next read loads it, and keeps these values
    // should it find the file damaged.
    entry = Entry{};
    entry.contents = std::move(merged.contents);
    return;
  }
  entry.stamp = writtenStamp;
  entry.loaded = true;
  entry.unreadable = false;
  entry.damaged = false;
  entry.contents = std::move(merged.contents);
  entry.recent = isRecent(writtenStamp);
  entry.bytes = entry.recent ? std::move(merged.document) : std::string();
}

CommitError FileDomainStore::commit(const std::string& domain, const std::vector<Change>& changes) {
  if (changes.empty()) return std::nullopt;
  if (!isValidDomainName(domain)) return "not a preferences domain name: " + domain;
  std::lock_guard commitLock(commitMutex_);
  const std::string path = pathOfDomain(domain);
  if (!paths::makeFolders(folder_, 0700))
    return "cannot create the preferences folder " + folder_ + ": " + std::strerror(errno);

  const CommitBase base = cacheForCommit(domain);
  Merged merged;
  FileStamp writtenStamp;
  {
    DomainLock lock(lockPathOf(domain), lockTimeout_);
    if (!lock.locked()) return lock.error() + "; the preferences were not changed";
    // A commit that died between writing its temporary file and renaming it
    // left that file behind; under the lock nobody else can be writing one.
    removeAbandonedTemporaries(path);
    OnDisk disk;
    if (auto error = readDiskLocked(domain, base, disk)) return error;
    if (auto error = merge(domain, disk, changes, merged)) return error;
    // Nothing to write: other programs need not read the file again.
    if (!merged.changed && disk.exists) return std::nullopt;
    if (!merged.changed) {
      // A new, empty file marks the domain as written once.
      merged.contents = disk.contents;
      merged.document = plist::writeXml(Value(Dictionary(*disk.contents))).document;
    }
    auto result = replaceFileAtomically(path, merged.document, disk.mode);
    if (result.error) return *result.error + "; the preferences were not changed";
    writtenStamp = result.stamp;
  }
  rememberWritten(domain, merged, writtenStamp);
  return merged.refusal;
}

}  // namespace korvane::prefs
