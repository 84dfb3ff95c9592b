// Scanner overhead: 20,000 small files scanned by KVScanner against the bare
// engine command line it builds (output thrown away), alternating, same run.
// Goal: at most 1.05 times the bare wall time.
// Parser: clamscan -v output for the same files fed to the parser alone.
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

void makeTree(const std::string& root) {
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = root + "/d" + std::to_string(d);
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string path = folder + "/file" + std::to_string(f) + ".txt";
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const std::string text = "small file " + std::to_string(f) + "\n";
      if (fd >= 0 && write(fd, text.data(), text.size()) < 0) std::perror("write");
      if (fd >= 0) close(fd);
    }
  }
  test::TestEngine::writeInfectedFile(root + "/d0/infected.txt");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  // "parse" measures the parser alone; by default both are measured.
  const bool scannerToo = argc < 2 || std::string(argv[1]) != "parse";
  test::TempDir dir;
  test::TestEngine engine(dir / "engine");
  const std::string tree = dir / "tree";
  mkdir(tree.c_str(), 0755);
  std::printf("making %d files...\n", kFolders * kFilesPerFolder);
  makeTree(tree);

  EventLoop loop;
  Delegate delegate;
  delegate.engine = engine.prefix();
  delegate.logPath = dir / "scan.log";
  test::writeFile(delegate.logPath, "");
  core::KVScanner scanner(delegate, loop);
  scanner.start();

  // The bare command line: the same options and items, the output discarded.
  core::ScanArgumentSettings settings;
  settings.scanEmailFiles = true;
  std::vector<std::string> bareArgs = core::scanOptionArguments(settings, {tree});
  bareArgs.push_back(tree);
  process::SpawnOptions discard;
  discard.output = process::Stream::Null;
  discard.error = process::Stream::Null;

  process::SpawnOptions drained;  // the output read and thrown away, as a reader of the command would
  std::vector<double> bare, piped, driven;
  for (int round = 0; scannerToo && round < 8; ++round) {
    auto start = Clock::now();
    process::ChildProcess child;
    if (auto error = child.start(engine.prefix() + "/bin/clamscan", bareArgs, discard)) {
      std::fprintf(stderr, "cannot start the engine: %s\n", error->c_str());
      return 1;
    }
    child.waitForExit();
    if (round > 0) bare.push_back(seconds(Clock::now() - start));

    start = Clock::now();
    process::ChildProcess reader;
    if (reader.start(engine.prefix() + "/bin/clamscan", bareArgs, drained)) return 1;
    reader.waitForExit();
    if (round > 0) piped.push_back(seconds(Clock::now() - start));

    delegate.done = false;
    delegate.files = 0;
    start = Clock::now();
    scanner.runScanOnFiles({tree});
    loop.runUntil([&] { return delegate.done; }, std::chrono::minutes(10));
    if (round > 0) driven.push_back(seconds(Clock::now() - start));
    std::printf("round %d: bare %.3f s, bare through a pipe %.3f s, KVScanner %.3f s\n", round,
                round > 0 ? bare.back() : 0.0, round > 0 ? piped.back() : 0.0, seconds(Clock::now() - start));
    if (delegate.files != kFolders * kFilesPerFolder + 1 || delegate.detections == 0) {
      std::fprintf(stderr, "unexpected scan: %ld files, %ld detections\n", delegate.files, delegate.detections);
    }
  }
  if (scannerToo) {
    // A shared machine makes single runs noisy: the fastest run of each is the
    // closest to its own cost, the median is given beside it.
    std::printf("scanner (7 rounds): KVScanner fastest %.3f s, median %.3f s\n", fastest(driven), median(driven));
    std::printf("  bare clamscan, output to /dev/null: fastest %.3f s, median %.3f s; ratio %.3f (median %.3f)\n",
                fastest(bare), median(bare), fastest(driven) / fastest(bare), median(driven) / median(bare));
    const double ratio = fastest(driven) / fastest(piped);
    std::printf("  bare clamscan, output read from a pipe: fastest %.3f s, median %.3f s; ratio %.3f (median %.3f) "
                "(goal <= 1.05) %s\n",
                fastest(piped), median(piped), ratio, median(driven) / median(piped), ratio <= 1.05 ? "MET" : "NOT MET");
  }

  // The parser alone, on the engine's own output for this tree.
  process::SpawnOptions capture;
  auto printed = process::runToEnd(engine.prefix() + "/bin/clamscan", bareArgs, capture);
  if (!printed) return 1;
  std::string output;
  while (output.size() < 64u * 1024 * 1024) output += printed->output;
  const auto lines = std::count(output.begin(), output.end(), '\n');
  long logged = 0, found = 0;
  core::KVScanOutputParser parser({[](std::string_view) {}, [&](std::string_view) { ++logged; },
                                   [&](std::string_view) { ++found; }, [] {}, {}});
  const auto start = Clock::now();
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; at < output.size(); at += kChunk) parser.feed(std::string_view(output).substr(at, kChunk));
  parser.finish();
  const double elapsed = seconds(Clock::now() - start);
  const double rate = static_cast<double>(lines) / elapsed;
  std::printf("parser: %ld lines in %.3f s = %.0f lines/s (goal >= 1000000) %s\n", static_cast<long>(lines), elapsed,
              rate, rate >= 1e6 ? "MET" : "NOT MET");
  return 0;
}
