#include "platform/prefs/AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::string failure(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicWriteResult replaceFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
  const std::string folder = folderOf(path);
  std::string temporary = folder + "/." + nameOf(path) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {failure("create a temporary file in", folder, errno), {}};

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
  if (fsync(fd) != 0) return abandon(failure("sync", temporary, errno));
  struct stat info{};
  if (fstat(fd, &info) != 0) return abandon(failure("inspect", temporary, errno));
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
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  // rename() changes the inode's ctime; take the stamp as readers will see it.
  struct stat after{};
  if (stat(path.c_str(), &after) == 0 && after.st_ino == info.st_ino && after.st_dev == info.st_dev)
    return {std::nullopt, FileStamp::of(after)};
  return {std::nullopt, FileStamp::missing()};  // replaced again already; readers will re-read
}

}  // namespace korvane::prefs
