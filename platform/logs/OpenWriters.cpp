/*
 * Walks /proc for a process other than the caller's own that has a given inode open for writing.
 * Descriptors are matched by device and inode first, and the access mode is read only for those
 * that match. The search ends at the first writer; a process or descriptor that cannot be read
 * counts as not writing.
 */
#include "platform/logs/OpenWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane::logs {
namespace {

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// The access mode from fdinfo's "flags:" line (octal); -1 when unreadable.
int accessModeOf(const std::string& fdinfo) {
  FILE* file = std::fopen(fdinfo.c_str(), "re");
  if (file == nullptr) return -1;
  int mode = -1;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::string(line).rfind("flags:", 0) == 0) {
      // strtol skips the blank after the colon and reads octal: "0100001" masked with O_ACCMODE
      // leaves 1, which is O_WRONLY.
      mode = static_cast<int>(std::strtol(line + 6, nullptr, 8) & O_ACCMODE);
      break;
    }
  }
  std::fclose(file);
  return mode;
}

bool processWrites(const std::string& pid, dev_t device, ino_t inode) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (folder == nullptr) return false;
  bool writes = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (!isNumber(entry->d_name)) continue;
    struct stat target {};
    // stat follows the link to the open file itself, so a file renamed since still matches; a
    // descriptor closed meanwhile fails here.
    if (::stat((fds + "/" + entry->d_name).c_str(), &target) != 0) continue;
    if (target.st_dev != device || target.st_ino != inode) continue;
    const int mode = accessModeOf("/proc/" + pid + "/fdinfo/" + entry->d_name);
    if (mode == O_WRONLY || mode == O_RDWR) {
      writes = true;
      break;
    }
  }
  ::closedir(folder);
  return writes;
}

}  // namespace

bool OpenWriters::anotherProcessWrites(dev_t device, ino_t inode) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* entry = ::readdir(processes)) {
    if (!isNumber(entry->d_name) || entry->d_name == self) continue;
    if (processWrites(entry->d_name, device, inode)) {
      found = true;
      break;
    }
  }
  ::closedir(processes);
  return found;
}

}  // namespace korvane::logs
