/*
 * Replaces files through a temporary neighbour and clears up such neighbours after a crash. Both
 * public functions build on temporaryPrefix() and kUniqueLength, so a change to how temporaries
 * are named must keep them in step. Failures of a replacement come back as text with the system's
 * reason; a success carries the new file's stamp, or missing() when the path no longer leads to
 * the file just written.
 */
#include "platform/prefs/AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::prefs {
namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkostemp() replaces the six X of the template with letters and digits.
constexpr std::size_t kUniqueLength = 6;

std::string temporaryPrefix(const std::string& path) { return "." + nameOf(path) + "."; }

bool isTemporaryOf(const std::string& prefix, const char* name) {
  const std::size_t length = std::strlen(name);
  // The exact length keeps neighbours apart: for "a" the prefix is ".a." and names have 9
  // characters, so ".a.b.Xy12Zq", a temporary of "a.b", does not match.
  if (length != prefix.size() + kUniqueLength || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  for (std::size_t i = prefix.size(); i < length; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string failure(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicWriteResult replaceFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
  const std::string folder = folderOf(path);
  std::string temporary = folder + "/" + temporaryPrefix(path) + std::string(kUniqueLength, 'X');
  // Fills in the name in place and creates the file with mode 0600. It lies in path's own folder
  // because rename() cannot cross file systems.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {failure("create a temporary file in", folder, errno), {}};

  // The caller builds message first, before close() and unlink() can change errno.
  auto abandon = [&](const std::string& message) {
    close(fd);
    unlink(temporary.c_str());
    return AtomicWriteResult{message, {}};
  };

  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon(failure("set the mode of", temporary, errno));
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(failure("write", temporary, errno));
    }
    written += static_cast<std::size_t>(n);
  }
  // Synced before the rename, or a crash could leave path naming a file whose contents never
  // reached the disk.
  if (fsync(fd) != 0) return abandon(failure("sync", temporary, errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) return abandon(failure("inspect", temporary, errno));
  // Not through abandon(), which would close the descriptor a second time.
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return {failure("close", temporary, error), {}};
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return {failure("replace", path, error), {}};
  }
  // The rename itself reaches the disk with the folder.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No error is reported from here on, as path has already been given the new contents.
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  // rename() changes the inode's ctime; take the stamp as readers will see it.
  struct stat after {};
  // Inode and device together tell whether path still names the file written here.
  if (stat(path.c_str(), &after) == 0 && after.st_ino == info.st_ino && after.st_dev == info.st_dev)
    return {std::nullopt, FileStamp::of(after)};
  return {std::nullopt, FileStamp::missing()};  // replaced again already; readers will re-read
}

int removeAbandonedTemporaries(const std::string& path) {
  const std::string prefix = temporaryPrefix(path);
  DIR* folder = opendir(folderOf(path).c_str());
  if (folder == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(folder)) {
    if (!isTemporaryOf(prefix, entry->d_name)) continue;
    // A symbolic link is judged itself, not by its target, and so is left alone.
    struct stat info {};
    // Only plain files: anything else by that name is not ours.
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlinkat(dirfd(folder), entry->d_name, 0) == 0) ++removed;
  }
  closedir(folder);
  return removed;
}

}  // namespace korvane::prefs
