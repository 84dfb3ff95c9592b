/*
 * Opens a folder and lists its entries with their types, through one descriptor that the handle
 * owns and closes. A path shorter than PATH_MAX takes a single open(); a longer one is opened in
 * steps, each relative to the folder reached before. Listing goes through a duplicate, so fd()
 * stays usable afterwards.
 */
#include "platform/fsevents/FolderHandle.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::fsevents {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A path too long for one open(): opened piece by piece, each piece shorter
// than PATH_MAX and the last component of each never a link (unless it is the
// caller's last and followLast). Such paths only arise deep inside a tree
// that was itself entered without following links.
int openLongPath(const std::string& path, bool followLast) {
  int at = open("/", kFolderFlags);
  std::size_t start = 1;
  while (at >= 0 && start < path.size()) {
    std::size_t end = path.size();
    // A piece holds at most PATH_MAX - 1 characters, since its final null byte counts too. With
    // PATH_MAX at 4096, a path of 5000 characters is cut at the last "/" up to index 4096; if that
    // is at 4090, the first piece is indexes 1 to 4089 and the second the 909 characters from 4091
    // on.
    if (end - start >= PATH_MAX) {
      end = path.rfind('/', start + PATH_MAX - 1);
      if (end == std::string::npos || end <= start) {
        close(at);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const std::string piece = path.substr(start, end - start);
    const bool last = end == path.size();
    int next = openat(at, piece.c_str(), kFolderFlags | (last && followLast ? 0 : O_NOFOLLOW));
    // close() may change errno, and the constructor reads it to learn why openat() failed.
    const int saved = errno;
    close(at);
    errno = saved;
    at = next;
    start = end + 1;
  }
  return at;
}

FolderEntry::Type typeOf(int folderFd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return FolderEntry::Type::Folder;
    case DT_REG: return FolderEntry::Type::File;
    case DT_LNK: return FolderEntry::Type::Link;
    case DT_UNKNOWN: break;
    default: return FolderEntry::Type::Other;
  }
  // Some file systems give no type in the listing, so the entry itself is asked. A link counts as
  // a link, whatever it points to; an entry that has vanished meanwhile becomes Other.
  struct stat info = {};
  if (fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FolderEntry::Type::Other;
  if (S_ISDIR(info.st_mode)) return FolderEntry::Type::Folder;
  if (S_ISREG(info.st_mode)) return FolderEntry::Type::File;
  if (S_ISLNK(info.st_mode)) return FolderEntry::Type::Link;
  return FolderEntry::Type::Other;
}

}  // namespace

FolderHandle::FolderHandle(const std::string& path, bool followLast) {
  if (path.size() < PATH_MAX) {
    fd_ = open(path.c_str(), kFolderFlags | (followLast ? 0 : O_NOFOLLOW));
  } else {
    fd_ = openLongPath(path, followLast);
  }
  // A refused link is reported as "not a folder", so callers have one error to check for both.
  if (fd_ < 0) error_ = errno == ELOOP ? ENOTDIR : errno;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) close(fd_);
}

std::vector<FolderEntry> FolderHandle::list() {
  std::vector<FolderEntry> entries;
  if (fd_ < 0) return entries;
  // closedir() closes the descriptor it was given, while fd_ is still needed by typeOf() and by
  // the caller.
  const int listing = dup(fd_);
  if (listing < 0) return entries;
  DIR* folder = fdopendir(listing);
  if (folder == nullptr) {
    close(listing);
    return entries;
  }
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(FolderEntry{std::string(name), typeOf(fd_, *entry)});
  }
  closedir(folder);
  return entries;
}

}  // namespace korvane::fsevents
