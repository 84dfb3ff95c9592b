#include "core/count/KVFileCounter.h"

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

#include <exception>
#include <fts.h>
#include <string_view>
#include <sys/stat.h>

namespace korvane::core {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void sayWeSkip(std::string_view path) { systemlog::write(text::format("skipping %@", {path})); }

// Closes an fts walk on every way out.
struct FtsWalk {
  FTS* fts = nullptr;
  ~FtsWalk() {
    if (fts) fts_close(fts);
  }
};

}  // namespace

KVFileCounter::KVFileCounter(KVFileCounterDelegate& delegate, RunLoop& mainLoop)
    : delegate_(delegate), mainLoop_(mainLoop) {}

void KVFileCounter::main() {
  std::int32_t total = 0;
  try {
    total = count();
  } catch (const std::exception& failure) {
    systemlog::write(text::format(
        "FileCounter crashed but we should be able to carry on.  If you see this in your log file, please post it at "
        "the project's issue tracker - %@",
        {failure.what()}));
    return;
  }
  mainLoop_.postAndWait([this, total] { delegate_.fileCounterReturned(total, countNumber_); });
}

std::int32_t KVFileCounter::count() {
  const bool quarantineOn = delegate_.quarantineFiles();
  const std::optional<std::string> quarantineDir = delegate_.quarantineLocation();
  const std::vector<PathFilter> excludes = delegate_.counterExcludes();

  std::int32_t total = 0;
  for (const std::string& path : thePathsToScan_) {
    if (endsWith(path, "savedSearch")) {
      if (auto found = delegate_.obtainFilesForSavedSearchAtPath(path)) {
        for (const std::string& file : *found) total += countFilesForPath(file, excludes, quarantineOn, quarantineDir);
      }
      total += 1;  // the saved search file itself
    } else {
      total += countFilesForPath(path, excludes, quarantineOn, quarantineDir);
    }
  }
  return total;
}

std::int32_t KVFileCounter::countFilesForPath(const std::string& path, const std::vector<PathFilter>& excludeList,
                                              bool quarantineOn, const std::optional<std::string>& quarantineDir) {
  const bool isRoot = path == "/";
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 1;

  std::vector<std::string> rootExclusions;
  if (isRoot) rootExclusions = delegate_.exclusionStringsForRootVolScan();
  const bool skipQuarantine = quarantineOn && quarantineDir.has_value();

  // Children's paths are the folder, one "/", and the name (a trailing "/" of
  // the folder is not doubled); the relative path is what follows.
  std::size_t folderLength = path.size();
  while (folderLength > 0 && path[folderLength - 1] == '/') --folderLength;
  const std::size_t relativeStart = folderLength + 1;

  // Physical walk: symbolic links are reported, never followed (the top path
  // itself is followed, as the test above did); no stat per entry.
  std::string top = path;
  char* roots[] = {top.data(), nullptr};
  FtsWalk walk;
  walk.fts = fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
  if (walk.fts == nullptr) return 0;

  std::int32_t count = 0;
  while (FTSENT* entry = fts_read(walk.fts)) {
    if (entry->fts_level == FTS_ROOTLEVEL || entry->fts_info == FTS_DP) continue;
    const bool isFolder = entry->fts_info == FTS_D || entry->fts_info == FTS_DC || entry->fts_info == FTS_DNR;
    if (!isFolder) {
      // A file is counted whatever the exclusions say (not descending is all
      // they decide), so they are only asked about folders; saying "skipping"
      // for every excluded file would flood the log and change nothing.
      ++count;
      if (isCancelled()) break;
      continue;
    }
    const std::string_view full(entry->fts_path, entry->fts_pathlen);
    bool skipDescendants = false;

    for (const std::string& excluded : rootExclusions) {
      if (full.substr(0, excluded.size()) == excluded) {
        sayWeSkip(full);
        skipDescendants = true;
      }
    }
    for (const PathFilter& filter : excludeList) {
      if (filter.accepts(full)) {
        sayWeSkip(full.size() > relativeStart ? full.substr(relativeStart) : full);
        skipDescendants = true;
      }
    }
    if (skipQuarantine && full.substr(0, quarantineDir->size()) == *quarantineDir) {
      sayWeSkip(full);
      skipDescendants = true;
    }
    if (skipDescendants && entry->fts_info == FTS_D) fts_set(walk.fts, entry, FTS_SKIP);
    if (isCancelled()) break;
  }
  return count;
}

}  // namespace korvane::core
