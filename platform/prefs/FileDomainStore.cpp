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
  if (auto failure = plist::readWholeFile(path, bytes, &info)) {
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

CommitError FileDomainStore::commit(const std::string& domain, const std::vector<Change>& changes) {
  if (changes.empty()) return std::nullopt;
  if (!isValidDomainName(domain)) return "not a preferences domain name: " + domain;
  std::lock_guard commitLock(commitMutex_);
  const std::string path = pathOfDomain(domain);
  if (!paths::makeFolders(folder_, 0700))
    return "cannot create the preferences folder " + folder_ + ": " + std::strerror(errno);

  // The cache, taken before the lock (the lock order forbids taking it after);
  // it serves for what is on disk when its stamp is trustworthy, or when the
  // file is recent but holds the very bytes the cache came from.
  FileStamp cachedStamp;
  std::shared_ptr<const Dictionary> cached;
  bool cachedIsRecent = false;
  std::string cachedBytes;
  // What a damaged file is replaced with: the values read whole last.
  std::shared_ptr<const Dictionary> lastGood = std::make_shared<const Dictionary>();
  {
    std::lock_guard cacheLock(mutex_);
    const auto it = entries_.find(domain);
    if (it != entries_.end() && it->second.loaded) lastGood = it->second.contents;
    if (it != entries_.end() && it->second.loaded && !it->second.unreadable && !it->second.damaged &&
        it->second.stamp.exists) {
      cachedStamp = it->second.stamp;
      cached = it->second.contents;
      cachedIsRecent = it->second.recent;
      if (cachedIsRecent) cachedBytes = it->second.bytes;
    }
  }
  std::shared_ptr<const Dictionary> written;
  std::string document;
  FileStamp writtenStamp;
  CommitError refusal;
  {
    DomainLock lock(lockPathOf(domain), lockTimeout_);
    if (!lock.locked()) return lock.error() + "; the preferences were not changed";
    // A commit that died between writing its temporary file and renaming it
    // left that file behind; under the lock nobody else can be writing one.
    removeAbandonedTemporaries(path);

    // What is on disk now; the changes are merged into a copy of it.
    std::shared_ptr<const Dictionary> onDisk = std::make_shared<const Dictionary>();
    unsigned mode = 0600;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      const FileStamp stamp = FileStamp::of(info);
      mode = (info.st_mode & 0777) | 0600;
      const bool sameStamp = cached && stamp == cachedStamp;
      if (sameStamp && !cachedIsRecent) {
        onDisk = cached;
      } else {
        std::string bytes;
        if (auto failure = plist::readWholeFile(path, bytes)) {
          if (failure->kind != plist::ReadError::Kind::Missing)
            return failure->message + "; the preferences were not changed";
        } else if (sameStamp && bytes == cachedBytes) {
          onDisk = cached;
        } else if (Parsed parsed = parse(bytes); parsed.contents) {
          onDisk = std::make_shared<const Dictionary>(std::move(*parsed.contents));
        } else if (auto notMoved = moveDamagedAsideLocked(domain, stamp, parsed.reason)) {
          return *notMoved;
        } else {
          onDisk = lastGood;
        }
      }
    } else if (errno != ENOENT) {
      return "cannot inspect " + path + ": " + std::strerror(errno);
    }

    Dictionary contents = *onDisk;
    bool changed = applyChanges(contents, changes, {});
    // Nothing to write: other programs need not read the file again.
    if (!changed && stat(path.c_str(), &info) == 0) return std::nullopt;
    Value root(std::move(contents));
    auto xml = plist::writeXml(root);
    if (xml.error) {
      // A value the file cannot hold (a text that is not UTF-8, such as a
      // file name) is refused on its own and the other changes are written,
      // so that one odd value cannot keep every later commit off the disk.
      std::set<std::string> refused;
      std::string reasons;
      for (const auto& [key, value] : changes) {
        if (!value) continue;
        if (auto why = plist::writeXml(*value).error; why && refused.insert(key).second)
          reasons += (reasons.empty() ? "" : "; ") + ("\"" + key + "\": " + *why);
      }
      if (refused.empty()) return "cannot write the preferences of " + domain + ": " + *xml.error;
      contents = *onDisk;
      changed = applyChanges(contents, changes, refused);
      refusal = "cannot store in the preferences of " + domain + " (" + reasons + "); " +
                (changed ? "the other changes were saved" : "the preferences were not changed");
      if (!changed) return refusal;
      root = Value(std::move(contents));
      xml = plist::writeXml(root);
      if (xml.error) return "cannot write the preferences of " + domain + ": " + *xml.error;
    }
    auto result = replaceFileAtomically(path, xml.document, mode);
    if (result.error) return *result.error + "; the preferences were not changed";
    written = std::make_shared<const Dictionary>(std::move(*root.get<Dictionary>()));
    document = std::move(xml.document);
    writtenStamp = result.stamp;
  }

  std::lock_guard cacheLock(mutex_);
  Entry& entry = entries_[domain];
  if (!writtenStamp.exists) {
    // Replaced again at once; the next read loads it, and keeps these values
    // should it find the file damaged.
    entry = Entry{};
    entry.contents = std::move(written);
    return refusal;
  }
  entry.stamp = writtenStamp;
  entry.loaded = true;
  entry.unreadable = false;
  entry.damaged = false;
  entry.contents = std::move(written);
  entry.recent = isRecent(writtenStamp);
  entry.bytes = entry.recent ? std::move(document) : std::string();
  return refusal;
}

}  // namespace korvane::prefs
