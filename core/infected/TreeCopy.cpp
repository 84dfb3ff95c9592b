/*
 * Copies and deletes single items or whole folder trees, relative to open folder descriptors and
 * without following a symbolic link at the names it is given. copyItem picks a way to copy by file
 * type, and copyFolder calls it again for each entry, so a tree is copied depth first. The first
 * error ends the work and is passed up as an errno value or kChangedWhileCopied, and each level
 * deletes the partial copy it made. Lists of names are read completely before anything acts on
 * them.
 */
#include "core/infected/TreeCopy.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>
#include "platform/fs/UniqueFd.h"

namespace korvane::core {
namespace {

using Fd = fs::UniqueFd;

std::vector<std::string> entriesOf(int folderFd, int* error) {
  std::vector<std::string> names;
  // Opening "." gives a separate descriptor with its own reading position, and works even when
  // folderFd is an O_PATH descriptor, which cannot be read itself. Once fdopendir succeeds,
  // closedir closes it.
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!folder) {
    *error = errno;
    if (listFd >= 0) ::close(listFd);
    return names;
  }
  // readdir answers null both at the end and on failure, and only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  *error = errno;
  ::closedir(folder);
  return names;
}

// User-visible extended attributes (the infection tag among them) go along;
// a file system that keeps none is no reason to fail.
void copyAttributes(int from, int to) {
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  // The list is a run of names, each ended by a NUL byte. After "user.a" the position moves on by
  // 6 + 1 = 7 to the start of the next name.
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    // A value whose length changed between the two calls is left out.
    if (::fgetxattr(from, name.c_str(), value.data(), value.size()) == length)
      ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
}

int copyFile(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  // O_NONBLOCK keeps the open from waiting for a writer if the name turns out to be a pipe; the
  // type check below then refuses it.
  Fd from(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (from.get() < 0) return errno;
  struct stat facts {};
  if (::fstat(from.get(), &facts) != 0) return errno;
  if (!S_ISREG(facts.st_mode)) return EINVAL;
  // O_EXCL means an existing file is never written to. Returning at once also keeps the cleanup at
  // the end from deleting a file that this call did not make.
  Fd to(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (to.get() < 0) return errno;
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    // If 65536 bytes were read and a write takes 40000, the next one offers the remaining 25536.
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = ::write(to.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        error = errno;
      else
        done += put;
    }
    if (error) break;
  }
  // A writer that went on during the copy: the copy lacks what it added.
  struct stat after {};
  if (error == 0 && (::fstat(from.get(), &after) != 0 || after.st_size != facts.st_size ||
                     after.st_mtim.tv_sec != facts.st_mtim.tv_sec || after.st_mtim.tv_nsec != facts.st_mtim.tv_nsec ||
                     after.st_ctim.tv_sec != facts.st_ctim.tv_sec || after.st_ctim.tv_nsec != facts.st_ctim.tv_nsec))
    error = TreeCopy::kChangedWhileCopied;
  if (error == 0) {
    // The order matters: setting user attributes needs write permission, which a mode such as 0444
    // would take away, and the times come after the contents because writing changes them.
    copyAttributes(from.get(), to.get());
    ::fchmod(to.get(), facts.st_mode & 07777);
    const timespec times[2] = {facts.st_atim, facts.st_mtim};
    ::futimens(to.get(), times);
    if (::fsync(to.get()) != 0) error = errno;
  }
  if (error) ::unlinkat(toFolder, toName.c_str(), 0);
  return error;
}

int copyLink(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    // readlinkat cuts a long target without saying so, so a full buffer may hold only part of it.
    // A result of 4096 bytes is therefore read again with room for 8192.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  return ::symlinkat(target.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

// Declared ahead because copyFolder and copyItem call each other.
int copyItem(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

int copyFolder(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, mode_t mode) {
  Fd from(::openat(fromFolder, fromName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return errno;
  int error = 0;
  // Listing comes before the new folder is made, so an unreadable source leaves nothing behind.
  const auto names = entriesOf(from.get(), &error);
  if (error) return error;
  // Owner-writable while filling; the folder's own mode comes last.
  if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) return errno;
  Fd to(::openat(toFolder, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (to.get() < 0) error = errno;
  for (std::size_t i = 0; i < names.size() && error == 0; ++i)
    error = copyItem(from.get(), names[i], to.get(), names[i]);
  if (error == 0) {
    Fd attributes(::openat(from.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (attributes.get() >= 0) copyAttributes(attributes.get(), to.get());
    if (::fchmod(to.get(), mode & 07777) != 0 || ::fsync(to.get()) != 0) error = errno;
  }
  // Reached only after mkdirat succeeded, so the tree deleted here is the one begun by this call.
  if (error) TreeCopy::remove(toFolder, toName);
  return error;
}

int copyItem(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  struct stat facts {};
  if (::fstatat(fromFolder, fromName.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISREG(facts.st_mode)) return copyFile(fromFolder, fromName, toFolder, toName);
  if (S_ISDIR(facts.st_mode)) return copyFolder(fromFolder, fromName, toFolder, toName, facts.st_mode);
  if (S_ISLNK(facts.st_mode)) return copyLink(fromFolder, fromName, toFolder, toName);
  if (S_ISFIFO(facts.st_mode)) return ::mkfifoat(toFolder, toName.c_str(), facts.st_mode & 07777) == 0 ? 0 : errno;
  return ENOTSUP;  // sockets and devices cannot be copied as what they are
}

}  // namespace

int TreeCopy::copy(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  return copyItem(fromFolder, fromName, toFolder, toName);
}

// Tries a plain unlink first, which also removes a symbolic link without touching its target. A
// folder is emptied entry by entry and then removed. The first failure stops the work, and what
// was deleted before it stays deleted.
int TreeCopy::remove(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) == 0) return 0;
  // Linux answers EISDIR for a folder, while POSIX names EPERM, which can also mean a file that
  // may not be deleted. The type check below tells the two apart.
  if (errno != EISDIR && errno != EPERM) return errno;
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(facts.st_mode)) return EPERM;
  Fd inner(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (inner.get() < 0) return errno;
  int error = 0;
  for (const auto& entry : entriesOf(inner.get(), &error)) {
    if (const int failed = remove(inner.get(), entry)) return failed;
  }
  if (error) return error;
  return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

std::vector<std::string> TreeCopy::namesIn(int folder, int* error) { return entriesOf(folder, error); }

void TreeCopy::syncFolder(int folder) {
  // fsync does not work on an O_PATH descriptor, so the folder is opened again for reading. A
  // failure is not reported to the caller.
  Fd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() >= 0) ::fsync(readable.get());
}

}  // namespace korvane::core
