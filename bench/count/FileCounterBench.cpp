// The file counter on a tree of 500,000 files (with excluded folders and a
// quarantine folder among them) against `find DIR -type f | wc -l` on the same
// tree, alternating, same run. Goals: no slower than find, peak resident
// memory under 32 MiB while counting.
#include "core/count/KVFileCounter.h"
#include "core/exclusions/KVExclusionBuilder.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 1000;
// With 500 folders, 50 numbers end in 0 and 50 in 5, so two groups of 50 folders are excluded and
// 400 folders with 400,000 files are left to count.
constexpr int kExcludedEvery = 10;  // every tenth folder is excluded by the user's patterns

// Answers the counter with fixed values, so that the time measured is the counter's own. main
// fills filters and quarantine before it constructs the counter.
class Delegate : public core::KVFileCounterDelegate {
 public:
  void fileCounterReturned(std::int32_t, std::uint64_t) override {}
  std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string&) override {
    return std::nullopt;
  }
  bool quarantineFiles() const override { return true; }
  std::vector<core::PathFilter> counterExcludes() const override { return filters; }
  std::vector<std::string> exclusionStringsForRootVolScan() const override { return {}; }
  std::vector<std::string> pathsToScan() const override { return {}; }
  std::optional<std::string> quarantineLocation() const override { return quarantine; }
  std::vector<core::PathFilter> filters;
  std::optional<std::string> quarantine;
};

// The number keeps names unique: 20 gives build-cache-20, 25 gives Photos-25 and 7 gives docs-7.
// The worker threads call this at the same time, which works because it shares no state.
std::string folderName(int d) {
  return (d % kExcludedEvery == 0 ? "build-cache-" : d % kExcludedEvery == 5 ? "Photos-" : "docs-") + std::to_string(d);
}

// Eight threads draw folder numbers from one atomic counter, so no folder is made twice. They are
// joined before the return, so the tree is complete when the timing begins.
void makeTree(const std::string& root) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      // The old value is the one used, so a thread stops at the first number from 500 up. The
      // counter ends at 508, one extra draw for each thread.
      for (int d = next++; d < kFolders; d = next++) {
        const std::string folder = root + "/" + folderName(d);
        mkdir(folder.c_str(), 0755);
        // Files are created relative to this descriptor, which spares resolving the whole path a
        // thousand times.
        const int dirFd = open(folder.c_str(), O_DIRECTORY | O_RDONLY);
        for (int f = 0; f < kFilesPerFolder; ++f) {
          const std::string name = "file-" + std::to_string(f) + (f % 2 ? ".txt" : ".jpg");
          const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT, 0644);
          if (fd >= 0) close(fd);
        }
        close(dirFd);
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

// nftw stops its walk at the first nonzero result, so a failed removal leaves the rest of the tree
// in place.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Sorts its own copy, so the caller's order stays. The list must not be empty; three rounds give
// index 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counts line ends instead of splitting lines, so it does not matter where a chunk of output
// breaks. A result of -1 means find could not be started.
long findCount(const std::string& root) {
  process::ChildProcess find;
  if (find.start("/usr/bin/find", {root, "-type", "f"})) return -1;
  long lines = 0;
  find.waitForExit([&](std::string_view chunk) { lines += std::count(chunk.begin(), chunk.end(), '\n'); });
  return lines;
}

// The field name must include its colon. For "VmHWM:   1234 kB", atol skips the blanks and stops
// before the unit, giving 1234; a field not found gives -1.
long statusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/korvane-count-bench-XXXXXX";
  // mkdtemp overwrites the six X in the string itself, so root holds the real folder name from
  // here on.
  if (mkdtemp(root.data()) == nullptr) return 1;
  std::printf("making %d files in %s...\n", kFolders * kFilesPerFolder, root.c_str());
  const auto made = Clock::now();
  makeTree(root);
  std::printf("made in %.1f s\n", seconds(Clock::now() - made));

  // The user's exclusions as the builder makes them, with mail scanning off.
  core::KVExclusionBuilder builder("/home/bench");
  builder.determineWhatToExcludeFromThisScan({{"build-cache", true, false}, {".*/Photos-[0-9]+", true, true}}, false);
  Delegate delegate;
  delegate.filters = builder.settings().counterExcludes;
  delegate.quarantine = root + "/Quarantine";
  mkdir(delegate.quarantine->c_str(), 0700);
  // find counts these 100 files too, so it should report 500,100 where the counter reports
  // 400,000.
  for (int f = 0; f < 100; ++f)
    close(open((*delegate.quarantine + "/q" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0600));
  EventLoop loop;
  core::KVFileCounter counter(delegate, loop);

  std::vector<double> findTimes, counterTimes;
  long found = 0, counted = 0, peakKiB = 0;
  // Without this unmeasured pass, the first timed find would alone pay for reading the tree from
  // disk.
  findCount(root);  // warm the caches
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    found = findCount(root);
    findTimes.push_back(seconds(Clock::now() - start));

    // The temporary stream is flushed and closed at the end of this statement, so the reset is
    // done before the clock starts.
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak resident size
    start = Clock::now();
    counted = counter.countFilesForPath(root, delegate.filters, true, delegate.quarantine);
    counterTimes.push_back(seconds(Clock::now() - start));
    peakKiB = std::max(peakKiB, statusField("VmHWM:"));
  }
  const double ratio = median(counterTimes) / median(findTimes);
  // 50 folders excluded by the plain pattern, 50 by the expression, and the quarantine folder.
  const long expected = kFolders * kFilesPerFolder - 2 * (kFolders / kExcludedEvery) * kFilesPerFolder;
  if (counted != expected) std::printf("unexpected count %ld, expected %ld\n", counted, expected);
  std::printf(
      "find: %ld files, %.3f s; counter: %ld files (excluded folders and quarantine skipped), %.3f s "
      "(medians of 3); ratio %.2f (goal <= 1.00) %s\n",
      found, median(findTimes), counted, median(counterTimes), ratio, ratio <= 1.0 ? "MET" : "NOT MET");
  std::printf("peak resident memory while counting: %.1f MiB (goal < 32 MiB) %s\n", peakKiB / 1024.0,
              peakKiB < 32 * 1024 ? "MET" : "NOT MET");

  const auto removal = Clock::now();
  // FTW_DEPTH visits the contents before their folder, as remove deletes only empty folders.
  // FTW_PHYS keeps the walk from following symbolic links.
  nftw(root.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
  std::printf("tree removed in %.1f s\n", seconds(Clock::now() - removal));
  return 0;
}
