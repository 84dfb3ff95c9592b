/*
 * Moves files and folders into a trash folder on their own file system by renaming them, so no
 * contents are copied. moveToTrash() makes the path absolute, opens the parent folder and hands
 * the descriptor to moveToTrashAt(), which chooses the destination, writes the .trashinfo and only
 * then renames the item to the matching name in files/. The remaining methods name the trash
 * folders of mounted volumes without creating them and compare paths with that list as text. A
 * failed move is told in the result's error.
 */
#include "platform/fs/Trash.h"

#include "platform/base/Paths.h"
#include "platform/fs/TrashInfo.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::fs {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::string_view kInfoSuffix = ".trashinfo";

std::string errnoText(int error) { return std::strerror(error); }

// Absolute, without empty or "." components and trailing slashes; ".." is kept
// (resolving it textually could name another file when a symbolic link is involved).
std::string absoluteLexical(const std::string& path) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char buffer[PATH_MAX];
    std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
    full = cwd + "/" + full;
  }
  std::string out;
  // Puts one slash before each part it keeps: "/srv//a/./b/" becomes "/srv/a/b".
  std::size_t start = 0;
  while (start < full.size()) {
    auto end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string_view part(full.data() + start, end - start);
    if (!part.empty() && part != ".") {
      out.push_back('/');
      out.append(part);
    }
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// The device of path, or of its nearest existing ancestor.
std::optional<dev_t> deviceOfNearest(std::string path) {
  // The trash folder may not exist yet; it would be made on the file system of the nearest
  // ancestor that does.
  for (;;) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return info.st_dev;
    if (path == "/") return std::nullopt;
    path = paths::parentFolder(path);
  }
}

// lstat, so a link to a folder does not pass, even when the folder it leads to is ours.
bool isOwnPrivateFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

bool isStickyFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

bool makeOwnFolder(const std::string& path) {
  // EEXIST is no failure yet: a folder made earlier, or by another program just now, is accepted
  // if the check below finds it to be ours.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return isOwnPrivateFolder(path);
}

// The topmost folder of the file system that holds folder (a real path).
std::string topFolderOf(const std::string& folder, dev_t device) {
  // Climbs while the parent is on the same device: from "/media/usb/a/b" it stops at "/media/usb"
  // when /media is on another one. The path must be real, since the parent by name of a linked
  // folder can lie on another file system.
  std::string top = folder;
  while (top != "/") {
    struct stat info {};
    std::string up = paths::parentFolder(top);
    if (stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
    top = up;
  }
  return top;
}

std::string uidText() { return std::to_string(static_cast<unsigned long>(getuid())); }

// The trash folder of a volume's top folder, in the order the freedesktop Trash specification gives.
std::string volumeTrashFor(const std::string& top, bool create) {
  // For user 1000 and the top "/mnt/d" the choice is "/mnt/d/.Trash/1000", then
  // "/mnt/d/.Trash-1000". The shared folder must be sticky, or users who can write to it could
  // rename or remove each other's folders. The second name is only returned, not made:
  // destinationFor() creates it, and a caller with create false may get a folder that does not
  // exist.
  const std::string shared = joined(top, ".Trash");
  if (isStickyFolder(shared)) {
    const std::string mine = shared + "/" + uidText();
    if (create) {
      if (makeOwnFolder(mine)) return mine;
    } else {
      // An entry there that is not our own folder rules the shared trash out.
      struct stat info {};
      if (lstat(mine.c_str(), &info) != 0 || isOwnPrivateFolder(mine)) return mine;
    }
  }
  return joined(top, ".Trash-" + uidText());
}

struct Destination {
  std::string trash;     // the trash folder (holds files/ and info/)
  std::string infoPath;  // the original path as the .trashinfo records it
};

// parentFolder: a name that resolves to the item's real folder.
std::optional<Destination> destinationFor(const std::string& path, const std::string& parentFolder,
                                          const struct stat& item, std::string& error) {
  const std::string home = Trash::homeTrash();
  auto homeDevice = deviceOfNearest(home);
  // A rename cannot cross file systems, so the home trash serves only items on its own device. Its
  // records keep the absolute path; those of a volume's trash are relative to the top folder.
  if (homeDevice && *homeDevice == item.st_dev) {
    if (!paths::makeFolders(home, 0700)) {
      error = "cannot create the trash folder " + home;
      return std::nullopt;
    }
    return Destination{home, path};
  }
  auto parent = realPath(parentFolder);
  if (!parent) {
    error = "cannot resolve the folder of " + path + ": " + errnoText(errno);
    return std::nullopt;
  }
  const std::string top = topFolderOf(*parent, item.st_dev);
  const std::string trash = volumeTrashFor(top, true);
  if (!makeOwnFolder(trash)) {
    error = "this volume has no trash folder for this user and none can be made (" + trash + ")";
    return std::nullopt;
  }
  // Only the parent is resolved. The last name stays as it is, so that a symbolic link is recorded
  // as itself and not as its target.
  std::string real = joined(*parent, path.substr(path.find_last_of('/') + 1));
  // With the top "/media/usb" (10 bytes), "/media/usb/a/b.txt" loses 11 bytes and gives "a/b.txt".
  // The top "/" is itself the slash, so there only one byte goes.
  std::string relative = top == "/" ? real.substr(1) : real.substr(top.size() + 1);
  return Destination{trash, relative};
}

// "name", "name.2", ...: the number goes before the last extension ("a.2.txt").
std::string candidateName(const std::string& name, unsigned number) {
  std::string stem = name;
  std::string extension;
  auto dot = name.find_last_of('.');
  // A dot in first place starts no extension: ".bashrc" becomes ".bashrc.2", not ".2.bashrc".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string suffix = number > 1 ? "." + std::to_string(number) : "";
  // A long tail after a dot is taken as part of the name. This also keeps the limit below from
  // going under zero: with the largest suffix, ".99999", it is at least 255 - 10 - 6 - 16 = 223.
  if (extension.size() > 16) {
    stem = name;
    extension.clear();
  }
  // Leaves room for ".trashinfo", because the name must fit in info/ with that suffix as well as
  // in files/.
  const std::size_t limit = kNameMax - kInfoSuffix.size() - suffix.size() - extension.size();
  if (stem.size() > limit) {
    stem.resize(limit);
    // Never end in the middle of a UTF-8 sequence.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    // Removes the lead byte whose continuation bytes went above. A last character outside ASCII
    // goes even if it was complete; an ASCII one stays.
    if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80) != 0) stem.pop_back();
  }
  return stem + suffix + extension;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from what is done. A return of 0
  // counts as failure, or it could repeat forever.
  while (done < data.size()) {
    ssize_t wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// rename() that never replaces an existing entry.
int renameWithoutReplacing(int fromFolder, const std::string& from, const std::string& to) {
  // Answers 0 or the errno value itself, not -1, so the caller can tell a taken name from other
  // failures.
  if (renameat2(fromFolder, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace; the name was checked to be free.
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0) return EEXIST;
  return renameat(fromFolder, from.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string Trash::homeTrash() { return paths::dataHome() + "/Trash"; }

TrashResult Trash::moveToTrash(const std::string& given) {
  TrashResult result;
  const std::string path = absoluteLexical(given);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // "/" has no parent to move it out of, and ".." is no entry that can be renamed. A last "." is
  // already gone by now.
  if (path == "/" || name == "..") {
    result.error = "cannot move " + given + " to the trash: not a file or folder name";
    return result;
  }
  // O_PATH needs no read permission on the folder. The descriptor also keeps the later steps in
  // this same folder if its path is renamed meanwhile.
  const int folder = open(paths::parentFolder(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    result.error = "cannot move " + path + " to the trash: " + errnoText(errno);
    return result;
  }
  result = moveToTrashAt(folder, name, path);
  close(folder);
  return result;
}

TrashResult Trash::moveToTrashAt(int folder, const std::string& name, const std::string& path) {
  TrashResult result;
  struct stat item {};
  if (fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
    result.error = "cannot move " + path + " to the trash: " + errnoText(errno);
    return result;
  }
  // Resolving this link gives the real path of the open folder, so the volume and the recorded
  // path are worked out for the folder the rename will use.
  const std::string folderName = "/proc/self/fd/" + std::to_string(folder);
  auto destination = destinationFor(path, folderName, item, result.error);
  if (!destination) {
    result.error = "cannot move " + path + " to the trash: " + result.error;
    return result;
  }
  const std::string files = destination->trash + "/files";
  const std::string infos = destination->trash + "/info";
  if (!makeOwnFolder(files) || !makeOwnFolder(infos)) {
    result.error = "cannot move " + path + " to the trash: cannot create " + files + " and " + infos;
    return result;
  }
  const std::string contents = TrashInfo{destination->infoPath, TrashInfo::formatDate(std::time(nullptr))}.serialize();
  for (unsigned number = 1; number < 100000; ++number) {
    const std::string trashName = candidateName(name, number);
    const std::string infoFile = infos + "/" + trashName + std::string(kInfoSuffix);
    const std::string target = files + "/" + trashName;
    // O_EXCL makes creating the .trashinfo the claim on the name: of two programs trashing "a.txt"
    // at once, one gets it and the other goes on to "a.2.txt".
    int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.error = "cannot move " + path + " to the trash: cannot write " + infoFile + ": " + errnoText(errno);
      return result;
    }
    // The record of where the item came from is flushed before the item moves, so that a crash in
    // between does not leave it in the trash without one.
    bool written = writeAll(fd, contents) && fsync(fd) == 0;
    // Kept now, because close() and unlink() may change errno before the message is built.
    int writeError = errno;
    close(fd);
    if (!written) {
      unlink(infoFile.c_str());
      result.error = "cannot move " + path + " to the trash: cannot write " + infoFile + ": " + errnoText(writeError);
      return result;
    }
    int moveError = renameWithoutReplacing(folder, name, target);
    if (moveError == 0) {
      result.trashedPath = target;
      return result;
    }
    // The item did not move, so its record must not stay behind and describe something that is not
    // in files/.
    unlink(infoFile.c_str());
    // A stray item without its .trashinfo holds this name: take the next.
    if (moveError == EEXIST || moveError == ENOTEMPTY) continue;
    result.error = "cannot move " + path + " to the trash: " + errnoText(moveError);
    return result;
  }
  result.error = "cannot move " + path + " to the trash: no free name in " + files;
  return result;
}

std::vector<std::string> Trash::trashFoldersOfMountedVolumes(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> folders{homeTrash()};
  auto homeDevice = deviceOfNearest(homeTrash());
  auto add = [&](const std::string& folder) {
    for (const auto& known : folders) {
      if (known == folder) return;
    }
    folders.push_back(folder);
  };
  for (const auto& mount : mounts) {
    if (MountTable::isHidden(mount)) continue;
    struct stat info {};
    // destinationFor() sends items on the home trash's device to the home trash, so such a mount
    // adds no folder of its own.
    if (homeDevice && stat(mount.mountPoint.c_str(), &info) == 0 && info.st_dev == *homeDevice) continue;
    add(volumeTrashFor(mount.mountPoint, false));
  }
  return folders;
}

std::vector<std::string> Trash::trashFoldersOfMountedVolumes() {
  return trashFoldersOfMountedVolumes(MountTable::read());
}

bool Trash::isInTrash(const std::string& path, const std::vector<std::string>& trashFolders) {
  const std::string full = absoluteLexical(path);
  for (const auto& folder : trashFolders) {
    // The slash check keeps "/t/Trash2/a" from matching "/t/Trash", while the trash folder itself
    // counts as inside. Links in path are not resolved.
    if (full.compare(0, folder.size(), folder) == 0 && (full.size() == folder.size() || full[folder.size()] == '/'))
      return true;
  }
  return false;
}

// Reads the mount table and looks at the volumes again on each call; for many paths, get the list
// once and use the overload above.
bool Trash::isInTrash(const std::string& path) { return isInTrash(path, trashFoldersOfMountedVolumes()); }

}  // namespace korvane::fs
