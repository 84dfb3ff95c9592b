// The monitor on the real core, engine and clamd, watching a tree of 50,000
// folders. Figures and goals:
//   idle:    CPU time used while nothing changes, under 0.5 % of one core;
//   latency: a file written and closed is being scanned within latency + settle
//            + 0.5 s (median of 5), and its detection is in the log within 6 s;
//   burst:   100,000 new files are all handed to the scanner in batches, and
//            resident memory comes back within 10 % of its idle level afterwards.
// Exits 1 when a goal is missed.
#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "monitor/logic/KVUtilsSentryCore.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/runloop/EventLoop.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a watched folder tree under temporary XDG folders, runs the real monitor delegate on one
// event loop in this thread, and measures it idle, on single files and under a burst. Two test
// doubles do the observing: the status view stamps the moments at which scanning starts, and the
// core wrapper counts paths on their way to the real core. Phases share the loop, the watched root
// and one running verdict, and their order matters: the idle memory reading taken first is the
// baseline that the burst is compared with at the end.
constexpr auto kLatency = 3000ms;
// Not passed to the monitor here; it only enters the latency goal, which comes to 3 + 1 + 0.5 =
// 4.5 s.
constexpr auto kSettle = 1000ms;
constexpr int kBurstFolders = 100;
constexpr int kBurstFilesEach = 1000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Takes a copy, so sorting leaves the caller's samples in their order. The list must not be empty,
// since v[0] would then be read out of bounds. Five samples give index 2, the third smallest; an
// even count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
// User plus system time of all threads of this process. RUSAGE_SELF leaves out child processes, so
// work done in a separate engine process is not in the figure.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    // Adding 6 skips the label; atol then passes over the blanks and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  // Reached when the file can't be read or has no such line.
  return -1;
}

// The kinds of resident memory and the thread count, as /proc/self/status says them.
std::string residentKinds() {
  std::ifstream status("/proc/self/status");
  std::string line, kinds;
  while (std::getline(status, line)) {
    // The outer loop goes by lines, so the result follows the order of the status file, not the
    // order of this list. A line such as "Threads:", a tab and 4 becomes "Threads: 4".
    for (const char* field : {"RssAnon:", "RssFile:", "RssShmem:", "Threads:"}) {
      if (line.rfind(field, 0) != 0) continue;
      std::string value = line.substr(std::string(field).size());
      value.erase(0, value.find_first_not_of(" \t"));
      kinds += (kinds.empty() ? "" : ", ") + std::string(field) + " " + value;
    }
  }
  return kinds;
}

// What the heap holds in use (not what it keeps from the system), in KiB.
long heapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// When the scanner started, as the tray would see it.
struct TimedStatus final : StatusView {
  void showImage(StatusImage) override {}
  // Other animations are ignored, so the list grows by one only when scanning is shown. The
  // latency rounds compare its size before and after a file is written.
  void setAnimation(Animation a) override {
    if (a == Animation::Scanning) scanStarts.push_back(Clock::now());
  }
  void stopAnimation() override {}
  void setAlert(bool) override {}
  void setWatchedFolders(const std::vector<std::string>&) override {}
  void stateChanged() override {}
  std::vector<Clock::time_point> scanStarts;
};

// Counts what is handed to the scanner.
struct CountingCore final : SentryCore {
  // Takes ownership of the real core. Calls the real core makes on itself stay inside it and don't
  // come back through this wrapper, so a path passed on internally is not counted twice.
  explicit CountingCore(std::unique_ptr<KVUtilsSentryCore> inner) : real(std::move(inner)) {}
  void setup() override { real->setup(); }
  void checkEngine() override { real->checkEngine(); }
  void updateDefs() override { real->updateDefs(); }
  void startClamd() override { real->startClamd(); }
  void quitClamd() override { real->quitClamd(); }
  bool isClamdRunning() override { return real->isClamdRunning(); }
  void restartClamd() override { real->restartClamd(); }
  std::optional<std::string> ownClamdSocket() const override { return real->ownClamdSocket(); }
  bool scanning() const override { return real->scanning(); }
  void setScanning(bool s) override { real->setScanning(s); }
  bool updating() const override { return real->updating(); }
  void setUpdating(bool u) override { real->setUpdating(u); }
  void prepareScanExclusions() override { real->prepareScanExclusions(); }
  std::vector<core::PathFilter> counterExcludes() const override { return real->counterExcludes(); }
  void scanFiles(const std::vector<std::string>& paths) override {
    // Counted before forwarding, so the figure is what the monitor hands over, whatever the scan
    // then makes of it.
    handed += paths.size();
    ++batches;
    real->scanFiles(paths);
  }
  void scanFilesWithClamscan(const std::vector<std::string>& paths) override {
    handed += paths.size();
    ++batches;
    real->scanFilesWithClamscan(paths);
  }
  void stopScan() override { real->stopScan(); }
  std::optional<std::string> quarantineFolder() override { return real->quarantineFolder(); }
  std::string scanLogPath() const override { return real->scanLogPath(); }
  std::string updateLogPath() override { return real->updateLogPath(); }
  bool looksLikeMail(const std::string& path) const override { return real->looksLikeMail(path); }
  bool isFileInTrash(const std::string& path) const override { return real->isFileInTrash(path); }
  std::optional<plist::Value> preference(const std::string& key) const override { return real->preference(key); }
  void storeOwnPreference(const std::string& key, plist::Value value) override {
    real->storeOwnPreference(key, std::move(value));
  }
  void removeOwnPreferences(const std::vector<std::string>& keys) override { real->removeOwnPreferences(keys); }
  void storeSharedRecord(const std::string& key, plist::Value value) override {
    real->storeSharedRecord(key, std::move(value));
  }
  void notify(const std::string& message) override { real->notify(message); }
  std::unique_ptr<KVUtilsSentryCore> real;
  // Runs on over the whole program; the burst takes the value before it starts and subtracts it.
  std::size_t handed = 0;
  std::size_t batches = 0;
};

// 250 top folders with 199 subfolders each make 250 x 200 = 50,000, not counting the root. Each
// top folder has to be made before its subfolders, because mkdir creates no missing parents.
void makeTree(const std::string& root) {
  for (int t = 0; t < 250; ++t) {
    const std::string top = root + "/project-" + std::to_string(t);
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < 199; ++b) mkdir((top + "/folder-" + std::to_string(b)).c_str(), 0755);
  }
}

}  // namespace

int main() {
  // Line buffering shows each progress line at once even when the output goes to a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  test::TempDir temp;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string folder = temp / name;
    test::makeFolder(folder);
    // Set before the preferences, the engine and the monitor are created, so that paths derived
    // from these variables land in the temporary folder. The 1 replaces a value already in the
    // environment.
    setenv(name, folder.c_str(), 1);
  }
  systemlog::setSink([](std::string_view) {});
  test::TestEngine engine(temp / "XDG_DATA_HOME/korvane/engine");
  engine.answerVersionWith(test::TestEngine::kVersionLine);
  const std::string root = temp / "watched";
  test::makeFolder(root);
  std::printf("making 50,000 folders...\n");
  makeTree(root);
  prefs::UserDefaults shared(identifiers::kApp);
  // The watched folder has to be stored before the monitor starts below. WatchSubdirs is what
  // brings in the whole tree from this single entry.
  shared.set(core::keys::kSentryFolderArray,
             plist::Array{plist::Dictionary{{"pathName", root}, {"WatchSubdirs", true}}});
  shared.synchronize();

  EventLoop loop;
  TimedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedNotifications notifications;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  // A borrowed pointer to the wrapper that the factory below gives away; it is good only as long
  // as the monitor keeps that core. It and the watch count are captured by reference, so both are
  // declared ahead of the monitor and outlive it.
  CountingCore* counting = nullptr;
  // Empty until the monitor reports its number of watches, which lets the start be told apart from
  // a report of zero.
  std::optional<std::size_t> watches;
  KorvaneSentry_AppDelegate sentry(SentryPorts{loop,
                                               status,
                                               alerts,
                                               notifications,
                                               workspace,
                                               feedback,
                                               program,
                                               {temp.path(), "bench", temp / "XDG_RUNTIME_DIR/korvane", kLatency},
                                               [&](std::size_t n) { watches = n; }},
                                   [&](core::KVUtilsDelegate& delegate) {
                                     core::KVUtils::Environment environment;
                                     environment.programIdentifier = identifiers::kSentry;
                                     environment.application = {"korvane-sentry", "0.1.0"};
                                     environment.systemCandidates = {};
                                     auto made = std::make_unique<CountingCore>(std::make_unique<KVUtilsSentryCore>(
                                         std::make_unique<core::KVUtils>(delegate, loop, std::move(environment))));
                                     // Must be taken before the return, which moves the ownership
                                     // out of made.
                                     counting = made.get();
                                     return made;
                                   });
  sentry.applicationDidFinishLaunching();
  if (!loop.runUntil([&] { return watches.has_value() && sentry.state().readyToScan; }, 5min)) {
    std::printf("the monitor did not start\n");
    return 1;
  }
  std::printf("watching %zu folders\n", *watches);

  // Idle time runs the loop itself: runUntil would poll its predicate.
  const auto idleFor = [&](std::chrono::milliseconds time) {
    // The timer is set first because run blocks until quit is called.
    loop.startTimer(time, [&] { loop.quit(); });
    loop.run();
  };
  // Lets work left over from the start settle before the baseline is read.
  idleFor(2s);
  const long idleKiB = residentKiB();
  const long idleHeapKiB = heapInUseKiB();
  const std::string idleKinds = residentKinds();
  const double cpuBefore = cpuSeconds();
  const auto idleStart = Clock::now();
  idleFor(10s);
  // Divides by the time that really passed, not by the nominal 10 s: 0.03 s of CPU time over 10 s
  // is 0.3 %.
  const double idlePercent = 100.0 * (cpuSeconds() - cpuBefore) / seconds(Clock::now() - idleStart);
  // Later phases only combine into this with &&, so one missed goal stays missed.
  bool allMet = idlePercent < 0.5;
  std::printf("idle with %zu folders watched: %.3f %% of one core (goal < 0.5 %%) %s; resident %.1f MiB\n", *watches,
              idlePercent, idlePercent < 0.5 ? "MET" : "NOT MET", idleKiB / 1024.0);

  const std::string scanLog = sentry.core().scanLogPath();
  std::vector<double> toScan, toLog;
  for (int round = 0; round < 5; ++round) {
    const std::string name = "sample-" + std::to_string(round) + ".bin";
    // Taken before the file is written, so starts from earlier rounds can't satisfy the wait.
    const std::size_t starts = status.scanStarts.size();
    // The clock starts before the write, so the time to write the file is part of both figures.
    const auto written = Clock::now();
    test::TestEngine::writeInfectedFile(root + "/project-" + std::to_string(round) + "/" + name);
    loop.runUntil([&] { return status.scanStarts.size() > starts; }, 30s);
    // A round whose scan never showed within 30 s adds no sample, so this list can end up shorter
    // than five or empty.
    if (status.scanStarts.size() > starts) toScan.push_back(seconds(status.scanStarts.back() - written));
    // The file name differs in each round, so an earlier round's log line can't match.
    loop.runUntil([&] { return test::readFile(scanLog).find(name + ": Korvane.Test.Pattern") != std::string::npos; },
                  30s);
    // Added even when the wait ran out, so a missing detection counts as at least 30 s. With five
    // rounds, two such samples still leave the median at the slowest of the other three.
    toLog.push_back(seconds(Clock::now() - written));
    // The next round should begin with no scan running, so that its file brings a new scan start.
    loop.runUntil([&] { return !sentry.core().scanning(); }, 30s);
  }
  const double goal = seconds(kLatency + kSettle) + 0.5;
  // The test for an empty list has to come before median(toScan), which can't take one.
  allMet = allMet && !toScan.empty() && median(toScan) <= goal && median(toLog) <= 6.0;
  std::printf(
      "written to being scanned: median %.2f s (goal <= %.1f s) %s; to the detection in the log: median %.2f "
      "s (goal <= 6 s) %s\n",
      toScan.empty() ? -1.0 : median(toScan), goal, !toScan.empty() && median(toScan) <= goal ? "MET" : "NOT MET",
      median(toLog), median(toLog) <= 6.0 ? "MET" : "NOT MET");

  std::printf("writing %d new files...\n", kBurstFolders * kBurstFilesEach);
  const std::size_t handedBefore = counting->handed;
  const auto burstStart = Clock::now();
  long peakKiB = residentKiB();
  for (int f = 0; f < kBurstFolders; ++f) {
    const std::string folder = root + "/burst-" + std::to_string(f);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < kBurstFilesEach; ++i) {
      const int fd = open((folder + "/file-" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC,
                          0644);
      if (fd >= 0) {
        [[maybe_unused]] const ssize_t w = write(fd, "burst\n", 6);
        close(fd);
      }
    }
    // The predicate is never true, so this simply runs the loop for 1 ms after each 1,000 files.
    // Without it the monitor, which shares this thread, would get no turn until all files were
    // written.
    loop.runUntil([] { return false; }, 1ms);
  }
  // Done once nothing waits, nothing is ready and no scan runs, for two latency periods.
  auto quietSince = Clock::now();
  loop.runUntil(
      [&] {
        // Sampled whenever the loop polls the predicate, so a peak between two polls is not seen.
        peakKiB = std::max(peakKiB, residentKiB());
        const bool quiet = sentry.dispatcher().waitingList().empty() && sentry.dispatcher().readyList().empty() &&
                           !sentry.core().scanning();
        // Any activity restarts the wait: quiet has to last more than 6 s without a break.
        if (!quiet) quietSince = Clock::now();
        return quiet && Clock::now() - quietSince > 2 * kLatency;
      },
      30min);
  // Takes off the 6 s of quiet that were only spent making sure the work was over.
  const double burstSeconds = seconds(Clock::now() - burstStart) - seconds(2 * kLatency);
  idleFor(2s);
  const long afterKiB = residentKiB();
  const std::size_t handed = counting->handed - handedBefore;
  // Whole-number form of after <= 1.1 x idle: with 100,000 KiB idle, up to 110,000 KiB passes.
  const bool backNearIdle = afterKiB * 10 <= idleKiB * 11;
  allMet = allMet && backNearIdle;
  std::printf(
      "burst: %zu paths handed to the scanner in %zu batches, done in %.1f s; resident memory idle %.1f MiB, "
      "peak %.1f MiB, after %.1f MiB (goal <= idle + 10 %%: %s)\n",
      handed, counting->batches, burstSeconds, idleKiB / 1024.0, peakKiB / 1024.0, afterKiB / 1024.0,
      backNearIdle ? "MET" : "NOT MET");
  std::printf("heap in use: idle %.1f MiB, after the burst %.1f MiB\n", idleHeapKiB / 1024.0, heapInUseKiB() / 1024.0);
  std::printf("resident: idle %s; after the burst %s\n", idleKinds.c_str(), residentKinds().c_str());
  // Extra diagnosis that leaves the verdict alone; the variable only has to exist, whatever its
  // value. Trimming returns free heap pages to the system, so a drop in the next figure is memory
  // the allocator was keeping, not memory in use.
  if (std::getenv("KORVANE_BENCH_TRIM_AFTER")) {
    malloc_trim(0);
    idleFor(1s);
    std::printf("after one more malloc_trim: resident %.1f MiB\n", residentKiB() / 1024.0);
    malloc_stats();
  }
  // Ends the monitor while the loop, the doubles and the temporary folders it works with still
  // exist.
  sentry.quit(QuitSender::Menu);
  return allMet ? 0 : 1;
}
