// The fallback watcher's walk over a large tree: how long one walk of 50,000
// folders holding 100,000 files takes, so how often korvane-treewatch looks
// (every 2 s, or four times as long as a walk takes), and what its memory
// costs. A small program that prints its figures; not run by CTest.
#include "monitor/treewatch/TreeScan.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  test::TempDir temp;
  const std::string root = temp / "watched";
  mkdir(root.c_str(), 0755);
  std::printf("making 50,000 folders with 100,000 files...\n");
  for (int t = 0; t < 250; ++t) {
    const std::string top = root + "/project-" + std::to_string(t);
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < 199; ++b) {
      const std::string folder = top + "/folder-" + std::to_string(b);
      mkdir(folder.c_str(), 0755);
      for (int f = 0; f < 2; ++f)
        close(open((folder + "/file-" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
  }
  const long before = residentKiB();
  treewatch::TreeScan scan({{root, true}}, {});
  std::size_t changed = 0;
  const auto count = [&](const std::string&) { ++changed; };
  const auto quiet = [](const std::string&) {};
  auto start = Clock::now();
  scan.walk(count, quiet);
  const double first = seconds(Clock::now() - start);
  start = Clock::now();
  scan.walk(count, quiet);
  const double again = seconds(Clock::now() - start);
  close(open((root + "/project-7/folder-3/new.txt").c_str(), O_CREAT | O_WRONLY, 0644));
  start = Clock::now();
  scan.walk(count, quiet);
  const double third = seconds(Clock::now() - start);
  std::printf("%zu entries: first walk %.2f s, unchanged walk %.2f s, walk with one new file %.2f s (%zu reported)\n",
              scan.entries(), first, again, third, changed);
  std::printf("so a walk starts every %.1f s; memory for the entries %.1f MiB\n", std::max(2.0, again * 4),
              (residentKiB() - before) / 1024.0);
  return changed == 1 ? 0 : 1;
}
