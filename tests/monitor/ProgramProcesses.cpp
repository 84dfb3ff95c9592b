/*
 * Finds processes through /proc and ends them by ID. A single pass gives each process its parent
 * and state; the search for descendants follows the parents downwards from a root, and the search
 * by executable checks what that finds. The daemon is looked up through its configuration instead,
 * as it is no longer below the test's program. Each answer is a snapshot: a process may start or
 * end right after it.
 */
#include "tests/monitor/ProgramProcesses.h"

#include "core/engine/KVClamdProcess.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace korvane::test {
namespace {

// A process can end while its /proc files are read; the read then fails
// (ESRCH), which a stream would throw as an exception: it reads as empty.
std::string slurp(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return text;
}

// pid -> (parent, state)
std::map<pid_t, std::pair<pid_t, char>> processTable() {
  std::map<pid_t, std::pair<pid_t, char>> table;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return table;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // Names that are not numbers give 0 and are passed over.
    if (pid <= 0) continue;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in brackets and may itself hold blanks or brackets, so the last one
    // counts. In "42 (a) b) S 7" the state S is two places after it and the parent 7 four places.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    const char state = stat[close + 2];
    const pid_t parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
    table[pid] = {parent, state};
  }
  closedir(proc);
  return table;
}

}  // namespace

std::vector<pid_t> descendantsOf(pid_t root) {
  if (root <= 1) return {};  // never the whole machine
  const auto table = processTable();
  std::vector<pid_t> found{root};
  // found grows while it is walked, so it is read by index: an iterator would not survive
  // push_back. The root sits in front as the starting point and is removed at the end.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, info] : table) {
      if (info.first == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

pid_t descendantRunning(pid_t root, const std::string& executable) {
  for (pid_t pid : descendantsOf(root)) {
    char target[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
    // readlink() writes no closing NUL, so the string is built from the length; a process that has
    // ended gives -1 and is skipped.
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == executable) return pid;
  }
  return 0;
}

pid_t ourClamd(const std::string& clamdConfig) {
  const auto daemon = core::KVClamdProcess::find(clamdConfig);
  return daemon ? daemon->pid : 0;
}

void killOurClamd(const std::string& clamdConfig) {
  // 0 means that there is none, and kill() with 0 would hit the test's own process group.
  if (const pid_t pid = ourClamd(clamdConfig); pid > 1) kill(pid, SIGKILL);
}

bool isGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  // A zombie still answers signal 0, so its state has to be looked up.
  const auto table = processTable();
  auto it = table.find(pid);
  return it == table.end() || it->second.second == 'Z';
}

}  // namespace korvane::test
