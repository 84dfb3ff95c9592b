// korvane-treewatch: the monitor's fallback file watcher, for when inotify
// cannot be used (its limits are reached). It walks the folders it is given
// again and again and prints each file that is new or whose size, modification
// time or status change time changed since the walk before.
//
//   korvane-treewatch [--interval-ms N] [--flat FOLDER]... [--exclude FOLDER]... [--] FOLDER...
//
// FOLDER is watched with its subfolders, --flat FOLDER without them. Output:
// one absolute path per record, each record ended by a NUL byte (a path can
// hold any byte but NUL, line breaks included), flushed after every walk.
// Problems go to standard error, one line each. Changes count from the
// start: the first walk prints only files whose status changed since a
// little before it began (those written while it runs), the later walks what
// changed since the walk before. Ends on SIGTERM, when its standard output is
// closed, or when the program that started it ends.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "monitor/treewatch/TreeScan.h"

using namespace korvane::treewatch;

namespace {

// A walk takes at most a quarter of the time, however large the trees are.
constexpr int kWalkShare = 4;

// File times come from the kernel's coarse clock, and some file systems keep
// them in whole seconds (FAT in two): a file changed just after the start can
// carry a time a little before it. So the first walk reports from this much
// earlier; a file changed just before the start may be reported once.
constexpr time_t kStartMarginSeconds = 2;

timespec firstWalkReportsFrom() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= kStartMarginSeconds;
  return now;
}

int usage() {
  std::fputs("usage: korvane-treewatch [--interval-ms N] [--flat FOLDER]... [--exclude FOLDER]... [--] FOLDER...\n",
             stderr);
  return 2;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool writeRecord(const std::string& path) {
  return std::fwrite(path.data(), 1, path.size(), stdout) == path.size() && std::fputc('\0', stdout) != EOF;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Root> roots;
  std::vector<std::string> excluded;
  long intervalMs = 2000;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--flat" || arg == "--exclude" || arg == "--interval-ms")) {
      if (i + 1 >= argc) return usage();
      const std::string value = argv[++i];
      if (arg == "--interval-ms") {
        char* end = nullptr;
        intervalMs = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || intervalMs < 10 || intervalMs > 3600000) return usage();
      } else if (value.empty() || value[0] != '/') {
        std::fprintf(stderr, "korvane-treewatch: %s is not an absolute path\n", value.c_str());
        return 2;
      } else if (arg == "--flat") {
        roots.push_back({withoutTrailingSlash(value), false});
      } else {
        excluded.push_back(withoutTrailingSlash(value));
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else if (arg.empty() || arg[0] != '/') {
      std::fprintf(stderr, "korvane-treewatch: %s is not an absolute path\n", arg.c_str());
      return 2;
    } else {
      roots.push_back({withoutTrailingSlash(arg), true});
    }
  }
  if (roots.empty()) return usage();

  // Never outlive the monitor, even when it is killed.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;
  std::signal(SIGPIPE, SIG_DFL);

  TreeScan scan(std::move(roots), std::move(excluded), firstWalkReportsFrom());
  const auto problem = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  bool broken = false;
  const auto changed = [&broken](const std::string& path) {
    if (!broken && !writeRecord(path)) broken = true;
  };
  for (;;) {
    const auto began = std::chrono::steady_clock::now();
    scan.walk(changed, problem);
    if (broken || std::fflush(stdout) != 0) return 1;  // nobody reads us any more
    const auto took = std::chrono::steady_clock::now() - began;
    std::this_thread::sleep_for(
        std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(intervalMs), took * (kWalkShare - 1)));
  }
}
