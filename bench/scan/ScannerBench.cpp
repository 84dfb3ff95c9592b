// Scanner overhead, in one run, alternating with the bare engine:
// - 20,000 small files in 20 folders, against the bare command line KVScanner
//   builds (its output to /dev/null). Goal: at most 1.02 times the bare wall
//   time.
// - 20,000 empty files named like a record and a line break ("aN: OK\nzzz")
//   in one folder, against a bare "clamscan -r" of that tree. Goal: at most 1.5
//   times (the reading must stay linear whatever the names).
// Parser: clamscan -v output for both trees fed to the parser alone.
// Goal: at least one million output lines a second.
#include "core/scan/KVScanOutputParser.h"
#include "core/scan/KVScanner.h"
#include "core/scan/ScanArguments.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 1000;

class Delegate : public core::KVScannerDelegate {
 public:
  void scanStarted() override {}
  void scanFinishedWithStatus(process::ExitStatus status) override {
    last = status;
    done = true;
  }
  void scanCrashed(const core::KVScanFailure& failure) override {
    std::fprintf(stderr, "scan crashed: %s: %s\n", failure.name.c_str(), failure.reason.c_str());
    done = true;
  }
  void infectionFound(const std::string&) override { ++detections; }
  void updateProgressWithMessage(const std::string&) override {}
  void updateProgressBar() override { ++files; }
  std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string&) override {
    return std::nullopt;
  }
  bool engineSupportsFileListFlag() const override { return true; }
  bool quarantineFiles() const override { return false; }
  bool scanEmailFiles() const override { return true; }
  bool logScans() const override { return true; }
  bool suppressSummary() const override { return false; }
  bool useClamd() const override { return false; }
  std::vector<std::string> exclusionStrings() const override { return {}; }
  std::vector<std::string> exclusionStringsForRootVolScan() const override { return {}; }
  std::optional<std::string> enginePath() const override { return engine; }
  std::string pathToScanLog() const override { return logPath; }
  std::vector<std::string> pathsToScan() const override { return {}; }
  std::optional<std::string> quarantineLocation() const override { return std::nullopt; }
  std::optional<std::string> additionalCmdArgs() const override { return std::nullopt; }
  bool wantScanStatusUpdates() const override { return true; }

  std::string engine, logPath;
  bool done = false;
  long files = 0, detections = 0;
  process::ExitStatus last;
};

void writeSmallFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && write(fd, text.data(), text.size()) < 0) std::perror("write");
  if (fd >= 0) close(fd);
}

void makeTree(const std::string& root) {
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = root + "/d" + std::to_string(d);
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      writeSmallFile(folder + "/file" + std::to_string(f) + ".txt", "small file " + std::to_string(f) + "\n");
    }
  }
  test::TestEngine::writeInfectedFile(root + "/d0/infected.txt");
}

// Empty files whose names read like a record and a line break ("aN: OK\nzzz"),
// all in one folder, and one infected file beside them.
void makeCraftedTree(const std::string& root) {
  for (int i = 0; i < kFolders * kFilesPerFolder; ++i)
    writeSmallFile(root + "/a" + std::to_string(i) + ": OK\nzzz", "");
  test::TestEngine::writeInfectedFile(root + "/infected.txt");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Timings {
  std::vector<double> bare, driven;
  double bareCpu = 0, drivenCpu = 0;  // processor seconds over the measured rounds
};

// Processor time of this process and of its reaped children: unlike wall
// time, hardly moved by other work on a shared machine.
double cpuSeconds(int who) {
  rusage usage = {};
  getrusage(who, &usage);
  const auto sum = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sum(usage.ru_utime) + sum(usage.ru_stime);
}

// Rounds of the bare command line (its output to /dev/null: the engine's own
// cost, with no reader to wake) and of KVScanner, in alternating order so that
// neither always runs on a warmer cache. The first round only warms up.
Timings measure(const std::string& tree, const std::string& clamscan, const std::vector<std::string>& bareArgs,
                EventLoop& loop, Delegate& delegate, core::KVScanner& scanner, long expectedFiles, int rounds) {
  Timings timings;
  double cpu = 0;
  const auto bare = [&] {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    process::SpawnOptions discard;
    discard.output = process::Stream::Null;
    discard.error = process::Stream::Null;
    process::ChildProcess reader;
    if (auto error = reader.start(clamscan, bareArgs, discard)) {
      std::fprintf(stderr, "cannot start the engine: %s\n", error->c_str());
      std::exit(1);
    }
    reader.waitForExit();
    cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return seconds(Clock::now() - start);
  };
  const auto driven = [&] {
    delegate.done = false;
    delegate.files = 0;
    delegate.detections = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN) + cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    scanner.runScanOnFiles({tree});
    loop.runUntil([&] { return delegate.done; }, std::chrono::minutes(10));
    const double elapsed = seconds(Clock::now() - start);
    cpu = cpuSeconds(RUSAGE_CHILDREN) + cpuSeconds(RUSAGE_SELF) - cpuBefore;
    if (delegate.files != expectedFiles || delegate.detections != 1) {
      std::fprintf(stderr, "unexpected scan: %ld files, %ld detections\n", delegate.files, delegate.detections);
    }
    return elapsed;
  };
  for (int round = 0; round <= rounds; ++round) {
    double b, k, bCpu, kCpu;
    if (round % 2 == 0) {
      b = bare();
      bCpu = cpu;
      k = driven();
      kCpu = cpu;
    } else {
      k = driven();
      kCpu = cpu;
      b = bare();
      bCpu = cpu;
    }
    std::printf("  round %d: bare %.3f s, KVScanner %.3f s\n", round, b, k);
    if (round == 0) continue;
    timings.bare.push_back(b);
    timings.driven.push_back(k);
    timings.bareCpu += bCpu;
    timings.drivenCpu += kCpu;
  }
  return timings;
}

void summarise(const char* what, const Timings& timings, double goal) {
  const double ratio = fastest(timings.driven) / fastest(timings.bare);
  std::printf(
      "%s: KVScanner fastest %.3f s (median %.3f), bare clamscan fastest %.3f s (median %.3f); "
      "ratio %.3f (median %.3f) (goal <= %.2f) %s\n",
      what, fastest(timings.driven), median(timings.driven), fastest(timings.bare), median(timings.bare), ratio,
      median(timings.driven) / median(timings.bare), goal, ratio <= goal ? "MET" : "NOT MET");
  std::printf("  processor time over the rounds: KVScanner %.3f s, bare clamscan %.3f s; ratio %.3f\n",
              timings.drivenCpu, timings.bareCpu, timings.drivenCpu / timings.bareCpu);
}

void parserAlone(const char* what, const std::string& printed) {
  std::string output;
  while (output.size() < 64u * 1024 * 1024) output += printed;
  const auto lines = std::count(output.begin(), output.end(), '\n');
  long logged = 0, found = 0;
  core::KVScanOutputParser parser({[](std::string_view) {}, [&](std::string_view) { ++logged; },
                                   [&](std::string_view) { ++found; }, [] {},
                                   [](std::vector<core::KVScanOutputParser::Candidate>) {}});
  const auto start = Clock::now();
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; at < output.size(); at += kChunk) parser.feed(std::string_view(output).substr(at, kChunk));
  parser.finish();
  const double elapsed = seconds(Clock::now() - start);
  const double rate = static_cast<double>(lines) / elapsed;
  std::printf("parser alone, %s: %ld lines in %.3f s = %.0f lines/s (goal >= 1000000) %s\n", what,
              static_cast<long>(lines), elapsed, rate, rate >= 1e6 ? "MET" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  // "parse" measures the parser alone; by default both are measured.
  const bool scannerToo = argc < 2 || std::string(argv[1]) != "parse";
  constexpr int kRounds = 7;
  test::TempDir dir;
  test::TestEngine engine(dir / "engine");
  const std::string clamscan = engine.prefix() + "/bin/clamscan";
  const std::string tree = dir / "tree";
  const std::string crafted = dir / "crafted";
  mkdir(tree.c_str(), 0755);
  mkdir(crafted.c_str(), 0755);
  std::printf("making %d files, and %d crafted ones...\n", kFolders * kFilesPerFolder, kFolders * kFilesPerFolder);
  makeTree(tree);
  makeCraftedTree(crafted);

  EventLoop loop;
  Delegate delegate;
  delegate.engine = engine.prefix();
  delegate.logPath = dir / "scan.log";
  test::writeFile(delegate.logPath, "");
  core::KVScanner scanner(delegate, loop);
  scanner.start();

  // The bare command lines: the options KVScanner gives, the items as arguments.
  core::ScanArgumentSettings settings;
  settings.scanEmailFiles = true;
  std::vector<std::string> bareArgs = core::scanOptionArguments(settings, {tree});
  bareArgs.push_back(tree);
  const std::vector<std::string> bareCrafted = {"-r", "--no-summary", crafted};

  if (scannerToo) {
    std::printf("normal tree (%d files in %d folders):\n", kFolders * kFilesPerFolder, kFolders);
    const Timings normal = measure(tree, clamscan, bareArgs, loop, delegate, scanner, kFolders * kFilesPerFolder + 1,
                                   kRounds);
    std::printf("crafted tree (%d empty files named \"aN: OK\\nzzz\" in one folder):\n", kFolders * kFilesPerFolder);
    const Timings shaped = measure(crafted, clamscan, bareCrafted, loop, delegate, scanner, 1, kRounds);
    summarise("normal tree against clamscan -rv", normal, 1.02);
    summarise("crafted tree against clamscan -r", shaped, 1.5);
  }

  for (const auto& [what, args] : {std::pair<const char*, std::vector<std::string>>{"normal tree", bareArgs},
                                   {"crafted tree", {"-rv", crafted}}}) {
    auto printed = process::runToEnd(clamscan, args);
    if (!printed) return 1;
    parserAlone(what, printed->output);
  }
  return 0;
}
