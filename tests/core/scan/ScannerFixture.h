#pragma once
// The scanner's test fixture: a scripted delegate, a private engine prefix
// with its own definitions, and a run loop on the test's thread.
#include "core/scan/KVScanner.h"

#include "platform/base/Paths.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace korvane::test {

using korvane::EventLoop;
using korvane::core::KVScanner;
using korvane::process::ExitStatus;

inline const std::string kFound = std::string(": ") + "Korvane.Test.Pattern FOUND";

class Delegate : public korvane::core::KVScannerDelegate {
 public:
  void scanStarted() override { ++started; }
  void scanFinishedWithStatus(ExitStatus status) override { finished.push_back(status); }
  void scanCrashed(const korvane::core::KVScanFailure& failure) override { crashes.push_back(failure); }
  void infectionFound(const std::string& line) override { detections.push_back(line); }
  void updateProgressWithMessage(const std::string& message) override {
    messages.push_back(message);
    if (onProgress) onProgress();
  }
  void updateProgressBar() override { ++files; }
  void appendToConsole(const std::string& text) override { console.push_back(text); }
  void updateProgressWithPercentDone(double percent) override { percents.push_back(percent); }

  std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string&) override {
    return savedSearchFiles;
  }
  bool engineSupportsFileListFlag() const override { return fileList; }
  bool quarantineFiles() const override { return false; }
  bool scanEmailFiles() const override { return true; }
  bool logScans() const override { return logging; }
  bool suppressSummary() const override { return false; }
  bool useClamd() const override { return clamd; }
  std::vector<std::string> exclusionStrings() const override { return exclusions; }
  std::vector<std::string> exclusionStringsForRootVolScan() const override { return {}; }
  std::optional<std::string> enginePath() const override { return engine; }
  std::string pathToScanLog() const override { return logPath; }
  std::vector<std::string> pathsToScan() const override { return {}; }
  std::optional<std::string> quarantineLocation() const override { return std::nullopt; }
  std::optional<std::string> additionalCmdArgs() const override { return extraArgs; }
  bool wantScanStatusUpdates() const override { return true; }
  std::optional<std::string> ownClamdSocket() const override { return ownSocket; }

  bool fileList = true, logging = true, clamd = false;
  std::optional<std::string> engine, extraArgs;
  std::optional<std::vector<std::string>> savedSearchFiles;
  std::vector<std::string> exclusions;
  std::string logPath;
  std::function<void()> onProgress;
  std::optional<std::string> ownSocket;

  int started = 0, files = 0;
  std::vector<ExitStatus> finished;
  std::vector<korvane::core::KVScanFailure> crashes;
  std::vector<std::string> detections, messages, console;
  std::vector<double> percents;
};

inline void makeParents(const std::string& path) { korvane::paths::makeFolders(path.substr(0, path.rfind('/'))); }

class ScannerTest : public ::testing::Test {
 protected:
  ScannerTest() : xdg(dir.path(), {.runtime = "run"}), engine(dir / "engine") {
    korvane::test::makeFolder(dir / "t");
    delegate.engine = engine.prefix();
    delegate.logPath = dir / "scan.log";
    korvane::test::writeFile(delegate.logPath, "");
  }

  // A scan still running (a test that failed early) must not hold the
  // scanner's worker in a wait for this loop, which no longer runs.
  ~ScannerTest() override {
    loop.quit();
    scanner.reset();
  }

  // Runs one scan to its end on this thread's loop.
  void scan(std::vector<std::string> paths) {
    const std::size_t ends = ended();
    begin(std::move(paths));
    ASSERT_TRUE(loop.runUntil([&] { return ended() > ends; }, std::chrono::seconds(120)));
  }
  // Hands a scan to the scanner and returns.
  void begin(std::vector<std::string> paths) {
    if (!scanner) {
      scanner = std::make_unique<KVScanner>(delegate, loop);
      scanner->start();
    }
    scanner->runScanOnFiles(std::move(paths));
  }
  std::size_t ended() const { return delegate.finished.size() + delegate.crashes.size(); }

  // The scanner reads a folder changed during its scan as one that may have
  // held other names; a tree made just now must age a little to count as settled.
  static void letTheTreeSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

  std::string t(const std::string& name) { return dir / ("t/" + name); }

  // Writes the clean and infected files; answers the detection lines the
  // infected ones must give.
  static std::vector<std::string> makeTree(const std::vector<std::string>& clean,
                                           const std::vector<std::string>& infected) {
    for (const auto& path : clean) {
      makeParents(path);
      korvane::test::writeFile(path, "clean");
    }
    std::vector<std::string> expected;
    for (const auto& path : infected) {
      makeParents(path);
      TestEngine::writeInfectedFile(path);
      expected.push_back(path + kFound);
    }
    return expected;
  }
  std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  TempDir dir;
  korvane::test::PrivateXdgHome xdg;
  TestEngine engine;
  EventLoop loop;
  Delegate delegate;
  std::unique_ptr<KVScanner> scanner;
};

}  // namespace korvane::test
