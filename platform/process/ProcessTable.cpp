/*
 * Answers questions about running processes by reading text files and exe links under /proc. One
 * ProcFolder per query holds the open directory; forEachPid walks its numeric names, and the
 * helpers open a process's files relative to that descriptor. A process can end between any two
 * reads, so a failed read yields an empty value rather than an error. The path search is spread
 * over threads when the table is large; the other queries stay on the calling thread.
 */
#include "platform/process/ProcessTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <system_error>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace korvane::process {
namespace {

class ProcFolder {
 public:
  // If opendir fails, dir_ is null: walks visit nothing and fd() gives -1, on which the relative
  // opens fail too.
  ProcFolder() : dir_(opendir("/proc")) {}
  ~ProcFolder() {
    if (dir_) closedir(dir_);
  }
  ProcFolder(const ProcFolder&) = delete;
  ProcFolder& operator=(const ProcFolder&) = delete;

  // Calls each(pid) for every numeric entry.
  template <typename Each>
  void forEachPid(Each&& each) {
    if (!dir_) return;
    while (const dirent* entry = readdir(dir_)) {
      const char* name = entry->d_name;
      // Process folders are named by a number without a leading zero; this passes over ".", ".."
      // and names such as "self" early.
      if (*name < '1' || *name > '9') continue;
      long pid = 0;
      bool numeric = true;
      for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') {
          numeric = false;
          break;
        }
        pid = pid * 10 + (*c - '0');
      }
      // A true answer from each ends the walk. name points into the directory entry, which the
      // next readdir may overwrite, so a caller that keeps it must copy it.
      if (numeric && each(static_cast<pid_t>(pid), name)) return;
    }
  }
  int fd() const { return dir_ ? dirfd(dir_) : -1; }

 private:
  DIR* dir_;
};

// Reads a small /proc file relative to the /proc folder; empty when unreadable.
std::string readSmall(int procFd, const std::string& relative, std::size_t limit = 4096) {
  const int fd = openat(procFd, relative.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  std::size_t used = 0;
  // One read may return less than the whole file, so reading goes on until end of file, an error
  // or limit; longer text is cut there.
  while (used < limit) {
    const ssize_t n = read(fd, text.data() + used, limit - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(used);
  return text;
}

std::string executablePath(int procFd, const char* pidName) {
  char buffer[4096];
  const std::string exe = std::string(pidName) + "/exe";
  const ssize_t length = readlinkat(procFd, exe.c_str(), buffer, sizeof buffer);
  if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  // Another user's process: its exe link is closed to us, its cmdline is not.
  std::string cmdline = readSmall(procFd, std::string(pidName) + "/cmdline");
  const auto end = cmdline.find('\0');
  if (end != std::string::npos) cmdline.resize(end);
  return cmdline;
}

std::optional<uid_t> effectiveUserID(int procFd, const char* pidName) {
  const std::string status = readSmall(procFd, std::string(pidName) + "/status", 16384);
  const auto line = status.find("\nUid:");
  if (line == std::string::npos) return std::nullopt;
  // "Uid:\treal\teffective\tsaved\tfilesystem"
  std::size_t at = status.find_first_of("0123456789", line + 5);
  if (at == std::string::npos) return std::nullopt;
  // Steps over the real id to the effective one: with the ids 1000 0 0 0, at moves from the 1 to
  // the gap after 1000, then to the 0 that is parsed.
  at = status.find_first_not_of("0123456789", at);
  at = status.find_first_of("0123456789", at);
  if (at == std::string::npos) return std::nullopt;
  unsigned long value = 0;
  while (at < status.size() && status[at] >= '0' && status[at] <= '9')
    value = value * 10 + static_cast<unsigned long>(status[at++] - '0');
  return static_cast<uid_t>(value);
}

std::optional<std::string> userNameOf(uid_t uid, std::map<uid_t, std::optional<std::string>>& cache) {
  // A uid without a record is cached as nullopt, so it too is looked up once per snapshot.
  if (auto found = cache.find(uid); found != cache.end()) return found->second;
  passwd record{};
  passwd* result = nullptr;
  std::string buffer(16384, '\0');
  std::optional<std::string> name;
  // getpwuid_r also returns 0 when there is no such user and then leaves result null, so both are
  // tested.
  if (getpwuid_r(uid, &record, buffer.data(), buffer.size(), &result) == 0 && result) name = result->pw_name;
  cache.emplace(uid, name);
  return name;
}

}  // namespace

std::vector<ProcessEntry> ProcessTable::snapshot() {
  std::vector<ProcessEntry> entries;
  std::map<uid_t, std::optional<std::string>> names;
  ProcFolder proc;
  proc.forEachPid([&](pid_t pid, const char* pidName) {
    ProcessEntry entry;
    entry.pid = pid;
    entry.userID = effectiveUserID(proc.fd(), pidName);
    if (!entry.userID) return false;  // ended meanwhile
    entry.executablePath = executablePath(proc.fd(), pidName);
    entry.command = readSmall(proc.fd(), std::string(pidName) + "/comm", 64);
    if (!entry.command.empty() && entry.command.back() == '\n') entry.command.pop_back();
    entry.userName = userNameOf(*entry.userID, names);
    entries.push_back(std::move(entry));
    return false;
  });
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

std::optional<ProcessEntry> ProcessTable::entry(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  ProcFolder proc;
  const std::string pidName = std::to_string(pid);
  ProcessEntry found;
  found.pid = pid;
  found.userID = effectiveUserID(proc.fd(), pidName.c_str());
  // userName stays absent here: finding it would mean asking the user database, outside /proc.
  if (!found.userID) return std::nullopt;
  found.executablePath = executablePath(proc.fd(), pidName.c_str());
  found.command = readSmall(proc.fd(), pidName + "/comm", 64);
  if (!found.command.empty() && found.command.back() == '\n') found.command.pop_back();
  return found;
}

bool ProcessTable::hasExited(pid_t pid) {
  if (pid <= 0) return true;
  ProcFolder proc;
  const std::string stat = readSmall(proc.fd(), std::to_string(pid) + "/stat");
  // "pid (comm) S ...": the command name may hold ") ", so the last one ends it.
  const auto close = stat.rfind(')');
  // For "42 (a) b) Z 1" the last parenthesis is at index 8 and the state at 10. Empty text, as
  // from a process that is gone, counts as exited.
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

bool ProcessTable::anyExecutablePath(const std::function<bool(const std::string& path)>& visit) {
  bool answered = false;
  ProcFolder proc;
  proc.forEachPid([&](pid_t, const char* pidName) {
    const std::string path = executablePath(proc.fd(), pidName);
    answered = !path.empty() && visit(path);
    return answered;
  });
  return answered;
}

bool ProcessTable::anyExecutablePathContains(std::string_view needle) {
  ProcFolder proc;
  // The names are copied out first, so the helpers share this list and the descriptor but not the
  // directory stream.
  std::vector<std::string> pids;
  pids.reserve(1024);
  proc.forEachPid([&](pid_t, const char* pidName) {
    pids.emplace_back(pidName);
    return false;
  });
  std::atomic<bool> found{false};
  auto walk = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      if (executablePath(proc.fd(), pids[i].c_str()).find(needle) != std::string::npos) found = true;
    }
  };
  // Below a few hundred processes a thread costs more than it saves.
  constexpr std::size_t kPerThread = 384;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 1,000 processes on 8 cores give 1000 / 384 = 2 threads; 1,536 or more reach the cap of 4.
  const std::size_t threads = std::min<std::size_t>({4, cores, std::max<std::size_t>(1, pids.size() / kPerThread)});
  if (threads <= 1) {
    walk(0, pids.size());
    return found;
  }
  std::vector<std::thread> helpers;
  // Rounded up so that no pid is left over: 1,537 pids on 4 threads give shares of 385, the last
  // one clamped to 382.
  const std::size_t share = (pids.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(pids.size(), t * share), end = std::min(pids.size(), (t + 1) * share);
    try {
      helpers.emplace_back(walk, begin, end);
    } catch (const std::system_error&) {
      walk(begin, end);  // no thread to be had: the same work, here
    }
  }
  walk(0, std::min(pids.size(), share));
  // The helpers use locals of this call by reference, so they must be joined before it returns.
  for (auto& helper : helpers) helper.join();
  return found;
}

}  // namespace korvane::process
