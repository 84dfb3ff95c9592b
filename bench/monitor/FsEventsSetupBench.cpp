// Watches set up on a tree of 50,000 folders by the event stream against
// `inotifywait -r` establishing its watches on the same tree, alternating, in
// the same run. Goals: no slower than inotifywait; resident memory of the
// watching process under 64 MiB.
#include "platform/fsevents/EventStream.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTop = 250;
constexpr int kBelowEach = 199;  // 250 + 250 * 199 = 50,000 folders

// Each lower folder gets one file, so a walk has to tell files from folders. The root comes on top
// of the 50,000 folders made here.
void makeTree(const std::string& root) {
  for (int t = 0; t < kTop; ++t) {
    const std::string top = root + "/project-" + std::to_string(t);
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < kBelowEach; ++b) {
      const std::string below = top + "/folder-" + std::to_string(b);
      mkdir(below.c_str(), 0755);
      close(open((below + "/notes.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
  }
}

// Works for files and for folders already emptied; a nonzero result would end the nftw walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns the number after the given prefix, in the kB the kernel reports, or -1 when no line
// starts with it.
long statusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// Seconds until inotifywait says its watches are established.
double inotifywaitSetup(const std::string& root) {
  process::ChildProcess waiter;
  const auto start = Clock::now();
  // start returns a value only on failure. With -m inotifywait runs on after its first event, so
  // it has to be ended from here.
  if (waiter.start("/usr/bin/inotifywait",
                   {"-r", "-m", "-e", "create,modify,close_write,moved_to,moved_from,delete", root})) {
    return -1;
  }
  double took = -1;
  // The message may arrive split over two chunks, so the search runs over all the text received so
  // far.
  std::string said;
  waiter.waitForExit({}, [&](std::string_view chunk) {
    said.append(chunk);
    // took is negative until the message is seen, so the time is taken and the child terminated
    // just once.
    if (took < 0 && said.find("Watches established") != std::string::npos) {
      took = seconds(Clock::now() - start);
      waiter.terminate();
    }
  });
  // Still -1 if the child ended without the message. As the child has exited by now, its watches
  // are gone before the event stream is timed.
  return took;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/korvane-fsevents-bench-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return 1;
  std::printf("making %d folders in %s...\n", kTop * (kBelowEach + 1), root.c_str());
  makeTree(root);

  std::vector<double> ours, theirs;
  std::size_t watches = 0;
  // Read before any stream exists, so the final line can show what watching adds.
  long baseKiB = statusField("VmRSS:"), watchingKiB = 0;
  inotifywaitSetup(root);  // warm the caches
  for (int round = 0; round < 3; ++round) {
    theirs.push_back(inotifywaitSetup(root));

    // Loop, flag and stream are new in each round. The stream is declared last and so destroyed
    // first, while the loop and the flag its callback uses still exist.
    EventLoop loop;
    bool ready = false;
    fsevents::EventStream stream(loop, {{{root}}, {}, std::chrono::milliseconds(3000)},
                                 {{}, {}, [&](std::size_t count) {
                                    watches = count;
                                    ready = true;
                                  }});
    const auto start = Clock::now();
    stream.start();
    // A stream that does not report within five minutes enters the medians as about 300 s.
    loop.runUntil([&] { return ready; }, std::chrono::minutes(5));
    ours.push_back(seconds(Clock::now() - start));
    // Has to be read inside the round, because the stream and its watches go away at the closing
    // brace.
    watchingKiB = std::max(watchingKiB, statusField("VmRSS:"));
  }
  const double ratio = median(ours) / median(theirs);
  std::printf(
      "inotifywait -r: %.3f s; event stream: %zu watches in %.3f s (medians of 3); ratio %.2f (goal <= 1.00) %s\n",
      median(theirs), watches, median(ours), ratio, ratio <= 1.0 ? "MET" : "NOT MET");
  std::printf("resident memory while watching: %.1f MiB (%.1f MiB before; goal < 64 MiB) %s\n", watchingKiB / 1024.0,
              baseKiB / 1024.0, watchingKiB < 64 * 1024 ? "MET" : "NOT MET");
  // Contents are removed before their folder, which remove needs.
  nftw(root.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
  return 0;
}
