/*
 * Walks the given items depth first on the calling thread and reports what it meets through the
 * callbacks in Events. One Walker serves the whole list: item() sorts out what the user named, and
 * folder() reads a directory and calls itself for a subfolder. A false answer from events.file or
 * the caller's stop flag makes ended() true, and the loops at each level check it before taking
 * the next entry.
 */
#include "platform/clamd/ScanWalk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::clamd {
namespace {

std::string joined(const std::string& folder, const char* name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

class Walker {
 public:
  Walker(const ClamscanExclusions& exclusions, const ScanWalk::Events& events, const std::atomic<bool>& stop)
      : exclusions_(exclusions), events_(events), stop_(stop) {}

  bool ended() const { return ended_ || stop_; }

  void item(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      const int error = errno;
      passedOver(path, std::strerror(error), true);
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      if (exclusions_.excludesFolder(path)) return passedOver(path, "Excluded", false);
      const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder(path, fd);
    } else if (S_ISREG(info.st_mode)) {
      if (exclusions_.excludesFile(path)) return passedOver(path, "Excluded", false);
      if (!events_.file(path, true)) ended_ = true;
    }
  }

 private:
  void passedOver(const std::string& path, const std::string& note, bool problem) {
    if (events_.passedOver) events_.passedOver(path, note, problem);
  }

  // Takes fd (closed here); a folder that cannot be opened is a problem.
  void folder(const std::string& path, int fd) {
    // errno still comes from the open() or openat() that gave fd, so nothing that could change it
    // may run in between.
    if (fd < 0) {
      passedOver(path, std::string("Can't open directory: ") + std::strerror(errno), true);
      return;
    }
    // On success the stream owns fd and closedir() closes it; on failure fd is still ours to
    // close.
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
      close(fd);
      passedOver(path, std::string("Can't open directory: ") + std::strerror(errno), true);
      return;
    }
    if (events_.folderEntered) events_.folderEntered(path);
    // Leaving by this condition or by break still reaches closedir(), so an ended walk closes the
    // listing at each level as it unwinds.
    while (!ended()) {
      errno = 0;
      const dirent* entry = readdir(listing);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      // Without this the walk would enter the same folder again without end, or climb out of it.
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      unsigned char type = entry->d_type;
      // Some file systems leave d_type unset. An entry that is gone by the time it is asked about
      // is skipped.
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // DT_FIFO stands here for the kinds that no branch below takes.
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_FIFO;
      }
      const std::string child = joined(path, name);
      if (type == DT_LNK) {
        passedOver(child, "Symbolic link", false);
      } else if (type == DT_DIR) {
        if (exclusions_.excludesFolder(child)) {
          passedOver(child, "Excluded", false);
          continue;
        }
        // The listing stays open during the call, so a walk holds one descriptor for each level of
        // depth.
        folder(child, openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      } else if (type == DT_REG) {
        if (exclusions_.excludesFile(child)) {
          passedOver(child, "Excluded", false);
          continue;
        }
        if (!events_.file(child, false)) ended_ = true;
      }
    }
    closedir(listing);
  }

  // References, not copies: the Walker lives only inside walk(), whose arguments outlive it.
  const ClamscanExclusions& exclusions_;
  const ScanWalk::Events& events_;
  const std::atomic<bool>& stop_;
  bool ended_ = false;
};

}  // namespace

void ScanWalk::walk(const std::vector<std::string>& items, const ClamscanExclusions& exclusions, const Events& events,
                    const std::atomic<bool>& stop) {
  Walker walker(exclusions, events, stop);
  for (const std::string& item : items) {
    if (walker.ended()) break;
    walker.item(item);
  }
}

}  // namespace korvane::clamd
