// Scans in the main application, the whole program in this process
// (offscreen), in one run:
// - 20,000 small files with the real clamscan, alternating with a bare
//   "clamscan -r" of the same tree. Goals: the program's own CPU time at most
//   5 % of its engine children's, and the scan's wall time at most 1.02 times
//   the bare command line's.
// - A stand-in engine that prints 100,000 result lines as fast as it can.
//   Goals: the main loop never stalls over 16 ms (p99), the status line and
//   the progress bar change at most 30 times a second, and the summary has the
//   final count.
// - A stand-in engine that reports 10,000 detections. Goal: all listed in the
//   table in under a second.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/AppComposition.h"
#include "app/qt/MainWindow.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

extern char** environ;

using namespace korvane;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kLines = 100000;
constexpr int kDetections = 10000;

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

struct CpuTimes {
  double self = 0;
  double children = 0;
  static CpuTimes now() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {seconds(self.ru_utime) + seconds(self.ru_stime), seconds(children.ru_utime) + seconds(children.ru_stime)};
  }
  CpuTimes operator-(const CpuTimes& earlier) const { return {self - earlier.self, children - earlier.children}; }
};

void writeSmallFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && write(fd, text.data(), text.size()) < 0) std::perror("write");
  if (fd >= 0) close(fd);
}

void makeTree(const std::string& root) {
  mkdir(root.c_str(), 0755);
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = root + "/d" + std::to_string(d);
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < kFilesPerFolder; ++f)
      writeSmallFile(folder + "/f" + std::to_string(f) + ".txt", "small file " + std::to_string(f) + "\n");
  }
}

// The bare command line, its output thrown away; answers its wall time.
double bareScan(const std::string& clamscan, const std::string& tree) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(clamscan.c_str()), const_cast<char*>("-r"),
                          const_cast<char*>(tree.c_str()), nullptr};
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, clamscan.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Runs the event loop (sleeping while nothing happens) until done holds.
bool spinUntil(const std::function<bool()>& done, int seconds = 600) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(100);  // wakes the loop to ask again
  while (!done()) {
    if (clock.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The console once what it gathered has been written out.
QString consoleText(app::MainWindow& window) {
  QElapsedTimer clock;
  clock.start();
  spinUntil([&] { return clock.elapsed() > 100; });
  return window.console()->toPlainText();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

class Bench {
 public:
  Bench()
      : home_("HOME", dir_ / "home"),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        state_("XDG_STATE_HOME", dir_ / "state"),
        data_("XDG_DATA_HOME", dir_ / "data"),
        engine_(dir_ / "engine") {
    mkdir((dir_ / "home").c_str(), 0700);
    engine_.answerVersionWith(test::TestEngine::kVersionLine);
    prefs::UserDefaults defaults(identifiers::kApp);
    defaults.set(core::keys::kBuildNumber, plist::Value(999999));
    defaults.set(core::keys::kPathToClamav, plist::Value(engine_.prefix()));
    defaults.set(core::keys::kSourceContents, plist::Value(plist::Array{}));
    defaults.set(core::keys::kAlertOnDetect, plist::Value(false));
    defaults.synchronize();
    app::AppComposition::Options options;
    options.buildNumber = 1;
    options.shortVersion = "0.1.0";
    options.systemCandidates = std::vector<core::KVUtils::Candidate>{};
    composition_ = std::make_unique<app::AppComposition>(options);
    composition_->launch({}, false);
    spinUntil([&] { return !controller().startingUp(); }, 60);
  }

  app::AppController& controller() { return composition_->controller(); }
  app::MainWindow& window() { return composition_->window(); }
  test::TestEngine& engine() { return engine_; }
  std::string path(const char* name) const { return dir_ / name; }

  // Scans paths as files handed over from outside; answers the wall time.
  double scan(const std::vector<std::string>& paths) {
    QElapsedTimer clock;
    clock.start();
    controller().openFiles(paths);
    spinUntil([&] { return !controller().scan().scanActive(); });
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }

 private:
  test::TempDir dir_;
  test::ScopedEnv home_, config_, state_, data_;
  test::TestEngine engine_;
  std::unique_ptr<app::AppComposition> composition_;
};

// Turns a "perf record --control=fifo:FIFO -D -1" on and off around the
// measured scans, so a profile holds only them (BENCH_PERF_CONTROL=FIFO).
void perfControl(const char* command) {
  const char* fifo = getenv("BENCH_PERF_CONTROL");
  if (fifo == nullptr) return;
  const int fd = open(fifo, O_WRONLY);
  if (fd < 0) return;
  if (write(fd, command, strlen(command)) < 0) std::perror("perf control");
  close(fd);
}

// CPU seconds each thread of this process used since the last call
// (debugging aid, BENCH_DEBUG).
void printThreads() {
  static std::map<std::string, double> before;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    FILE* stat = fopen((std::string("/proc/self/task/") + entry->d_name + "/stat").c_str(), "r");
    if (stat == nullptr) continue;
    char line[1024] = {};
    if (fgets(line, sizeof line, stat) == nullptr) line[0] = 0;
    fclose(stat);
    const char* close = strrchr(line, ')');
    unsigned long user = 0, system = 0;
    if (close) sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    const char* open = strchr(line, '(');
    const double used = static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
    double& earlier = before[entry->d_name];
    if (used - earlier >= 0.005)
      std::printf("  thread %s %.*s: %.2f s\n", entry->d_name, open && close ? int(close - open - 1) : 0,
                  open ? open + 1 : "", used - earlier);
    earlier = used;
  }
  closedir(tasks);
}

void engineOverhead(Bench& bench) {
  const std::string tree = bench.path("tree");
  makeTree(tree);
  const std::string clamscan = bench.engine().prefix() + "/bin/clamscan";
  bareScan(clamscan, tree);  // the definitions and the tree in the page cache
  if (getenv("BENCH_DEBUG")) printThreads();
  // Each round runs the bare command and the program back to back, so a pair
  // shares the machine's load; the engine's own time varies far more between
  // rounds than the program adds to it.
  std::vector<double> bare, ours, ratios, shares;
  for (int round = 0; round < 5; ++round) {
    bare.push_back(bareScan(clamscan, tree));
    perfControl("enable\n");
    const CpuTimes before = CpuTimes::now();
    ours.push_back(bench.scan({tree}));
    const CpuTimes used = CpuTimes::now() - before;
    perfControl("disable\n");
    ratios.push_back(ours.back() / bare.back());
    shares.push_back(used.self / used.children);
    if (getenv("BENCH_DEBUG")) {
      std::printf("  round %d: korvane %.2f s, engine %.2f s of CPU\n", round, used.self, used.children);
      printThreads();
    }
  }
  const std::string summary = consoleText(bench.window()).toStdString();
  std::printf("20,000 files: bare clamscan -r %.2f s, korvane %.2f s (ratio %.3f, goal <= 1.02; rounds %.2f-%.2f); "
              "korvane CPU %.1f %% of the engine's (goal <= 5 %%)\n",
              median(bare), median(ours), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), 100 * median(shares));
  if (summary.find("Scanned files: 20000") == std::string::npos) std::printf("  (the summary lacks the count)\n");
  if (getenv("BENCH_DEBUG")) printThreads();
}

void progressFlood(Bench& bench) {
  bench.engine().replaceProgram(
      "bin/clamscan", std::string("#!/bin/sh\ncase \"$1\" in -V) echo '") + test::TestEngine::kVersionLine +
                          "'; exit 0;; esac\nexec awk 'BEGIN { for (i = 1; i <= " + std::to_string(kLines) +
                          "; i++) printf \"Scanning /x/file%d\\n/x/file%d: OK\\n\", i, i }'\n");
  std::vector<qint64> gaps;
  int statusChanges = 0, progressChanges = 0;
  QString lastStatus;
  QElapsedTimer sinceLast;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    gaps.push_back(sinceLast.nsecsElapsed());
    sinceLast.restart();
    // The engine's per-file lines (the scan's own texts at its start and end aside).
    const QString status = bench.window().statusLine()->text();
    if (status != lastStatus && status.startsWith(QStringLiteral("Scanning /x/"))) ++statusChanges;
    lastStatus = status;
  });
  QObject::connect(bench.window().progressBar(), &QProgressBar::valueChanged, [&] { ++progressChanges; });
  writeSmallFile(bench.path("flood.txt"), "x\n");
  sinceLast.start();
  probe.start();
  const double wall = bench.scan({bench.path("flood.txt")});
  probe.stop();
  std::sort(gaps.begin(), gaps.end());
  const double p99 = gaps.empty() ? 0 : static_cast<double>(gaps[gaps.size() * 99 / 100]) / 1e6;
  const double worst = gaps.empty() ? 0 : static_cast<double>(gaps.back()) / 1e6;
  const bool counted = consoleText(bench.window()).contains(
      QStringLiteral("Scanned files: %1").arg(kLines));
  std::printf("100,000 lines in %.2f s: main loop gap p99 %.1f ms, worst %.1f ms (goal p99 <= 16 ms); "
              "status line %.1f and progress bar %.1f changes a second (goal <= 30); final count %s\n",
              wall, p99, worst, statusChanges / wall, progressChanges / wall, counted ? "shown" : "MISSING");
  if (getenv("BENCH_DEBUG")) std::printf("%s\n", consoleText(bench.window()).toStdString().c_str());
}

void manyDetections(Bench& bench) {
  const std::string folder = bench.path("many");
  mkdir(folder.c_str(), 0755);
  for (int i = 0; i < kDetections; ++i) writeSmallFile(folder + "/f" + std::to_string(i), "x");
  // A folder changed within a clock tick of the engine's start has its detections checked again
  // one by one; these files were there well before the scan.
  usleep(200000);
  bench.engine().replaceProgram(
      "bin/clamscan", std::string("#!/bin/sh\ncase \"$1\" in -V) echo '") + test::TestEngine::kVersionLine +
                          "'; exit 0;; esac\nexec awk 'BEGIN { for (i = 0; i < " + std::to_string(kDetections) +
                          "; i++) printf \"" + folder + "/f%d: Bench.Sig FOUND\\n\", i }'\n");
  QTableView* table = bench.window().infectedView();
  QElapsedTimer clock;
  clock.start();
  bench.controller().openFiles({folder});
  spinUntil([&] { return table->model()->rowCount() == kDetections; }, 120);
  const double listed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  spinUntil([&] { return !bench.controller().scan().scanActive(); });
  std::printf("10,000 detections listed in the table in %.2f s (goal < 1 s); %zu records\n", listed,
              bench.controller().infected().list().size());
  if (getenv("BENCH_DEBUG")) std::printf("%s\n", consoleText(bench.window()).toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  strings::setProgramTable("korvane");
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  // Which parts to run: "overhead", "flood", "detections" (all by default).
  const std::string only = argc > 1 ? argv[1] : "";
  Bench bench;
  if (only.empty() || only == "overhead") engineOverhead(bench);
  if (only.empty() || only == "flood") progressFlood(bench);
  if (only.empty() || only == "detections") manyDetections(bench);
  return 0;
}
