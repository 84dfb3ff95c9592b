#include "core/selfupdate/InstalledProgram.h"

#include <climits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::selfupdate {

bool InstalledProgram::replacedOnDisk(pid_t pid) {
  const std::string link = pid == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0) return false;
  std::string path(buffer, static_cast<std::size_t>(length));
  // The file the process runs, even once no name leads to it.
  struct stat running {};
  if (stat(link.c_str(), &running) != 0) return false;
  constexpr std::string_view kDeleted = " (deleted)";
  struct stat onDisk {};
  if (stat(path.c_str(), &onDisk) == 0) return onDisk.st_dev != running.st_dev || onDisk.st_ino != running.st_ino;
  // The kernel marks a program whose name was removed or replaced; the name
  // without the mark tells which.
  if (!path.ends_with(kDeleted)) return false;
  path.resize(path.size() - kDeleted.size());
  return stat(path.c_str(), &onDisk) != 0 || onDisk.st_dev != running.st_dev || onDisk.st_ino != running.st_ino;
}

bool InstalledProgram::replacedOnDisk() { return replacedOnDisk(0); }

ReplacementWatch::ReplacementWatch(RunLoop& loop, std::chrono::milliseconds interval, std::function<void()> replaced,
                                   pid_t pid)
    : loop_(loop) {
  auto told = std::make_shared<bool>(false);
  timer_ = loop_.startRepeatingTimer(interval, [replaced = std::move(replaced), told, pid] {
    if (*told || !InstalledProgram::replacedOnDisk(pid)) return;
    *told = true;
    replaced();
  });
}

ReplacementWatch::~ReplacementWatch() { loop_.cancel(timer_); }

}  // namespace korvane::selfupdate
