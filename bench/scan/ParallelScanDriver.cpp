// One scan by KVScanner, as the programs run it, for parallel_scan_bench.py:
//   bench_parallel_scan_driver ENGINE_PREFIX LOG SOCKET|- ITEM...
// With a socket the scan goes over every core through that clamd; with "-"
// it runs clamscan. Prints each detection ("FOUND PATH: NAME FOUND"), then
// "SECONDS <wall time of the scan>" and "OUTCOME <exit code>".
#include "core/scan/KVScanner.h"
#include "platform/runloop/EventLoop.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// The scan is driven by callbacks: main fills this delegate from the command line, hands it to the
// scanner and runs the event loop until a closing callback sets done. The other settings are fixed
// answers, so two runs differ only in their arguments. Detections are kept in memory and printed
// once the time has been taken, so printing them is not measured. Console text and crash reports
// go to stderr, which leaves stdout to the result lines.
class Delegate : public core::KVScannerDelegate {
 public:
  void scanStarted() override { started = std::chrono::steady_clock::now(); }
  void scanFinishedWithStatus(process::ExitStatus status) override {
    // A status that is not a normal exit gets 128 added, so a code of 9 there becomes 137 and
    // stays distinct from a plain exit with 9.
    code = status.exited() ? status.code : 128 + status.code;
    done = true;
  }
  // Must set done as well, or the loop would go on waiting up to its two-hour limit.
  void scanCrashed(const core::KVScanFailure& failure) override {
    std::fprintf(stderr, "scan crashed: %s: %s\n", failure.name.c_str(), failure.reason.c_str());
    code = 99;
    done = true;
  }
  void infectionFound(const std::string& line) override { detections.push_back(line); }
  void appendToConsole(const std::string& text) override { std::fprintf(stderr, "%s", text.c_str()); }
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
  std::optional<std::string> parallelScanSocket() const override { return socket; }

  std::string engine, logPath;
  std::optional<std::string> socket;
  bool done = false;
  // Stays -1 if neither closing callback has run, and is then printed as the outcome.
  int code = -1;
  std::vector<std::string> detections;
  std::chrono::steady_clock::time_point started;
};

}  // namespace

int main(int argc, char** argv) {
  // Five counts the program name, the three fixed arguments and at least one item.
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ENGINE_PREFIX LOG SOCKET|- ITEM...\n", argv[0]);
    return 2;
  }
  Delegate delegate;
  delegate.engine = argv[1];
  delegate.logPath = argv[2];
  if (std::string(argv[3]) != "-") delegate.socket = argv[3];
  std::vector<std::string> items(argv + 4, argv + argc);

  EventLoop loop;
  core::KVScanner scanner(delegate, loop);
  scanner.start();
  // Taken after start(), so the scanner's own setup is left out of the figure.
  const auto asked = std::chrono::steady_clock::now();
  scanner.runScanOnFiles(items);
  loop.runUntil([&] { return delegate.done; }, std::chrono::hours(2));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  for (const std::string& line : delegate.detections) std::printf("FOUND %s\n", line.c_str());
  std::printf("SECONDS %.6f\nOUTCOME %d\n", seconds, delegate.code);
  // Zero whatever the scan's result; callers must read the OUTCOME line.
  return 0;
}
