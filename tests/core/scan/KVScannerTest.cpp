#include "core/scan/KVScanner.h"

#include "core/exclusions/KVExclusionBuilder.h"
#include "core/scan/OneFileCheck.h"

#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using korvane::EventLoop;
using korvane::core::KVScanner;
using korvane::process::ExitStatus;
using korvane::test::ScopedEnv;
using korvane::test::TempDir;
using korvane::test::TestEngine;

namespace {

const std::string kFound = std::string(": ") + "Korvane.Test.Pattern FOUND";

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

  bool fileList = true, logging = true, clamd = false;
  std::optional<std::string> engine, extraArgs;
  std::optional<std::vector<std::string>> savedSearchFiles;
  std::vector<std::string> exclusions;
  std::string logPath;
  std::function<void()> onProgress;

  int started = 0, files = 0;
  std::vector<ExitStatus> finished;
  std::vector<korvane::core::KVScanFailure> crashes;
  std::vector<std::string> detections, messages, console;
  std::vector<double> percents;
};

void makeParents(const std::string& path) { korvane::paths::makeFolders(path.substr(0, path.rfind('/'))); }

class ScannerTest : public ::testing::Test {
 protected:
  ScannerTest()
      : runtime("XDG_RUNTIME_DIR", dir / "run"),
        state("XDG_STATE_HOME", dir / "state"),
        config("XDG_CONFIG_HOME", dir / "config"),
        data("XDG_DATA_HOME", dir / "data"),
        engine(dir / "engine") {
    korvane::test::makeFolder(dir / "run");
    chmod((dir / "run").c_str(), 0700);
    korvane::test::makeFolder(dir / "t");
    delegate.engine = engine.prefix();
    delegate.logPath = dir / "scan.log";
    korvane::test::writeFile(delegate.logPath, "");
  }

  // Runs one scan to its end on this thread's loop.
  void scan(std::vector<std::string> paths) {
    if (!scanner) {
      scanner = std::make_unique<KVScanner>(delegate, loop);
      scanner->start();
    }
    const std::size_t ends = delegate.finished.size() + delegate.crashes.size();
    scanner->runScanOnFiles(std::move(paths));
    ASSERT_TRUE(loop.runUntil([&] { return delegate.finished.size() + delegate.crashes.size() > ends; },
                              std::chrono::seconds(120)));
  }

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
  ScopedEnv runtime, state, config, data;
  TestEngine engine;
  EventLoop loop;
  Delegate delegate;
  std::unique_ptr<KVScanner> scanner;
};

}  // namespace

TEST_F(ScannerTest, ReportsDetectionsProgressAndStatusWithClamscan) {
  TestEngine::writeInfectedFile(t("inf"));
  korvane::test::writeFile(t("ok"), "clean");
  korvane::test::writeFile(t("empty"), "");
  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    delegate.files = 0;
    scan({dir / "t"});
    EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound}) << fileList;
    EXPECT_EQ(delegate.files, 2) << fileList;  // the empty file is not read
    ASSERT_FALSE(delegate.finished.empty());
    EXPECT_TRUE(delegate.finished.back().exited());
    EXPECT_EQ(delegate.finished.back().code, 1);
    EXPECT_EQ(delegate.percents.back(), 100.0);
  }
  korvane::test::removeTree(t("inf"));
  scan({dir / "t"});
  EXPECT_EQ(delegate.finished.back().code, 0);
  EXPECT_EQ(delegate.started, 3);
}

// Names that try to hide a detection or to put one on another file, scanned
// by the real engine (which prints names as they are).
TEST_F(ScannerTest, CraftedNamesAgainstTheRealEngine) {
  const std::string victim = t("victim");
  korvane::test::writeFile(victim, "clean");
  const std::string fake = victim + ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  const std::vector<std::string> clean = {
      t("w\n") + fake + "\n/z",
      t("s\nScanning ") + victim + "\n" + fake + "\n/z",
      t("n: Korvane.Test.Pattern.UNOFFICIAL FOUND\nmore"),
      t("evil FOUND"),
      t("x: Other FOUND"),
  };
  const std::vector<std::string> infected = {
      t("line\nbreak"), t("colon: in name"), t("i\n/x: OK"), t("j\nScanning ") + victim, t("k\n"),
      t("\xff\xfe latin1 \xe9"), t("-dash"), t("--file-list=x"),
  };
  const std::vector<std::string> expected = makeTree(clean, infected);

  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    scan({dir / "t"});
    EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "file list " << fileList;
  }
}

TEST_F(ScannerTest, TheEngineHonoursTheBuiltExclusions) {
  TestEngine::writeInfectedFile(t("My Files (old).txt"));
  TestEngine::writeInfectedFile(t("image.dmg"));
  TestEngine::writeInfectedFile(t("kept.txt"));
  korvane::test::makeFolder(t("Mail"));
  TestEngine::writeInfectedFile(t("Mail/inbox"));
  korvane::core::KVExclusionBuilder builder(dir / "t");  // the mail folders lie below this "home"
  builder.determineWhatToExcludeFromThisScan(
      {{"~/My Files (old).txt", true, false}, {"\\.dmg$", true, true}, {"~~", true, false}}, false);
  delegate.exclusions = builder.settings().exclusionStrings;
  scan({dir / "t"});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("kept.txt") + kFound});
  EXPECT_EQ(delegate.finished.back().code, 1);
}

TEST_F(ScannerTest, ItemsBeginningWithADashAreNeverOptions) {
  TestEngine::writeInfectedFile(t("-r"));
  TestEngine::writeInfectedFile(t("--remove=yes"));
  TestEngine::writeInfectedFile(t("two\nlines"));
  ASSERT_EQ(chdir((dir / "t").c_str()), 0);
  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    scan({"-r", "--remove=yes"});
    EXPECT_EQ(sorted(delegate.detections), sorted({t("-r") + kFound, t("--remove=yes") + kFound})) << fileList;
    // A line break cannot go into the list file; such an item is handed over directly.
    delegate.detections.clear();
    scan({"two\nlines", t("-r")});
    EXPECT_EQ(sorted(delegate.detections), sorted({t("two\nlines") + kFound, t("-r") + kFound})) << fileList;
  }
  EXPECT_TRUE(korvane::test::exists(t("-r")));
  EXPECT_TRUE(korvane::test::exists(t("--remove=yes")));
}

TEST_F(ScannerTest, ScanLogHeaderAndBody) {
  TestEngine::writeInfectedFile(t("inf"));
  korvane::test::writeFile(t("ok"), "clean");
  scan({dir / "t"});
  const std::string log = korvane::test::readFile(delegate.logPath);
  const std::regex header(std::string(79, '-') +
                          "\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\nItems to be scanned:\n\n" + dir.path() +
                          "/t\n\n\n");
  EXPECT_TRUE(std::regex_search(log, header, std::regex_constants::match_continuous)) << log;
  EXPECT_NE(log.find("\n" + t("inf") + ": Korvane.Test.Pattern.UNOFFICIAL FOUND\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n" + t("ok") + ": OK\n"), std::string::npos);
  EXPECT_NE(log.find("----------- SCAN SUMMARY -----------\n"), std::string::npos);
  EXPECT_EQ(log.find("Scanning"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");  // the last summary line, then the scan's closing line feed

  // Standard error is logged whole: a missing item.
  korvane::test::writeFile(delegate.logPath, "");
  delegate.fileList = false;
  scan({dir / "missing"});
  EXPECT_NE(korvane::test::readFile(delegate.logPath).find(dir / "missing"), std::string::npos);
  EXPECT_EQ(delegate.finished.back().code, 2);

  // Not logging: one line feed per scan, and no log file is created.
  korvane::test::writeFile(delegate.logPath, "");
  delegate.logging = false;
  scan({dir / "t"});
  EXPECT_EQ(korvane::test::readFile(delegate.logPath), "\n");
  delegate.logPath = dir / "absent.log";
  scan({dir / "t"});
  EXPECT_FALSE(korvane::test::exists(delegate.logPath));
}

TEST_F(ScannerTest, ItemListIsPrivateAndRemovedAfterTheScan) {
  for (int i = 0; i < 50; ++i) korvane::test::writeFile(t("f" + std::to_string(i)), "clean");
  const std::string search = t("Recent.savedSearch");
  korvane::test::writeFile(search, "<plist/>");
  delegate.savedSearchFiles = std::vector<std::string>{t("f1"), t("f2")};
  std::string listPath, listContents;
  mode_t mode = 0;
  delegate.onProgress = [&] {
    if (!listPath.empty()) return;
    listPath = scanner->scanListTempFilePath();
    struct stat info{};
    if (stat(listPath.c_str(), &info) == 0) mode = info.st_mode & 07777;
    listContents = korvane::test::readFile(listPath);
  };
  scan({dir / "t", search});
  EXPECT_TRUE(std::regex_match(listPath, std::regex(dir.path() + "/run/korvane/Korvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                                 "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << listPath;
  EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(listContents, dir / "t" + "\n" + search + "\n" + t("f1") + "\n" + t("f2"));
  EXPECT_FALSE(korvane::test::exists(listPath));
  const std::string log = korvane::test::readFile(delegate.logPath);
  EXPECT_NE(log.find("Items to be scanned:\n\n" + listContents + "\n\n\n"), std::string::npos) << log;
}

TEST_F(ScannerTest, PauseResumeAndStop) {
  for (int i = 0; i < 3000; ++i) korvane::test::writeFile(t("f" + std::to_string(i)), "clean " + std::to_string(i));
  // Pause at the first file, check that nothing moves, then resume.
  bool pausedOnce = false;
  int filesWhilePaused = -1;
  delegate.onProgress = [&] {
    if (pausedOnce) return;
    pausedOnce = true;
    EXPECT_TRUE(scanner->pause());
    EXPECT_TRUE(scanner->paused());
    // What the engine wrote before it stopped is still read; after that, nothing comes.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    const int before = delegate.files;
    loop.runUntil([] { return false; }, std::chrono::milliseconds(400));
    filesWhilePaused = delegate.files - before;
    EXPECT_FALSE(scanner->pause());  // the second call resumes
  };
  scan({dir / "t"});
  EXPECT_EQ(filesWhilePaused, 0);
  EXPECT_EQ(delegate.files, 3000);
  EXPECT_EQ(delegate.finished.back().code, 0);

  // Stop a paused scan: the engine ends at once instead of waiting suspended.
  pausedOnce = false;
  delegate.files = 0;
  delegate.onProgress = [&] {
    if (pausedOnce) return;
    pausedOnce = true;
    EXPECT_TRUE(scanner->pause());
    scanner->stop();
    EXPECT_FALSE(scanner->paused());
  };
  const auto started = std::chrono::steady_clock::now();
  scan({dir / "t"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_FALSE(delegate.finished.empty());
  EXPECT_TRUE((delegate.finished.back().signaled() && delegate.finished.back().code == SIGTERM) ||
              (delegate.finished.back().exited() && delegate.finished.back().code != 0));
  EXPECT_LT(delegate.files, 3000);
  EXPECT_FALSE(korvane::test::exists(scanner->scanListTempFilePath()));
  EXPECT_FALSE(scanner->pause());  // nothing to suspend once the scan is over
}

TEST_F(ScannerTest, AStopBeforeTheWorkerTakesTheRequestStillStopsTheScan) {
  for (int i = 0; i < 3000; ++i) korvane::test::writeFile(t("f" + std::to_string(i)), "clean " + std::to_string(i));
  scanner = std::make_unique<KVScanner>(delegate, loop);
  scanner->start();
  scanner->runScanOnFiles({dir / "t"});
  scanner->stop();
  ASSERT_TRUE(loop.runUntil([&] { return !delegate.finished.empty() || !delegate.crashes.empty(); },
                            std::chrono::seconds(120)));
  ASSERT_EQ(delegate.finished.size(), 1u);
  EXPECT_LT(delegate.files, 3000);
  EXPECT_TRUE(delegate.finished.back().signaled() || delegate.finished.back().code != 0);
}

// The definitions cannot be made old here, so a stand-in engine prints the
// engine's warning (on both streams) and ends with an unusual status.
TEST_F(ScannerTest, OldDefinitionsNoteAndTheExitStatusPassedOnUnchanged) {
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "echo 'LibClamAV Warning: *** The virus database is older than 7 days! ***' >&2\n"
                        "echo 'LibClamAV Warning: *** The virus database is older than 7 days! ***'\n"
                        "exit 57\n");
  scan({dir / "t"});
  ASSERT_EQ(delegate.finished.size(), 1u);
  EXPECT_TRUE(delegate.finished.back().exited());
  EXPECT_EQ(delegate.finished.back().code, 57);
  ASSERT_EQ(delegate.console.size(), 4u);
  EXPECT_EQ(delegate.console[0], "\n");
  EXPECT_FALSE(delegate.console[1].empty());
  const std::string log = korvane::test::readFile(delegate.logPath);
  EXPECT_EQ(std::count(log.begin(), log.end(), '!'), 2) << log;  // both streams are logged
}

TEST_F(ScannerTest, EngineThatCannotStartReportsACrash) {
  std::vector<std::string> logged;
  auto previous = korvane::systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });
  delegate.engine = dir / "no-engine";
  scan({dir / "t"});
  korvane::systemlog::setSink(previous);
  ASSERT_EQ(delegate.crashes.size(), 1u);
  EXPECT_TRUE(delegate.finished.empty());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind("Crashed with command line args (\"-rv\"", 0), 0u) << logged.back();
  EXPECT_EQ(korvane::test::readFile(delegate.logPath).back(), '\n');
}

TEST_F(ScannerTest, ClamdscanAgainstAClamdOfTheTest) {
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  scanner.reset();
  TestEngine::writeInfectedFile(t("inf"));
  TestEngine::writeInfectedFile(t("colon: name\nwith break"));
  makeParents(t("w\n") + t("ok") + kFound);
  korvane::test::writeFile(t("w\n") + t("ok") + kFound, "clean");
  korvane::test::writeFile(t("ok"), "clean");
  scan({t("inf"), t("ok"), t("w\n") + t("ok") + kFound, t("colon: name\nwith break")});
  EXPECT_EQ(sorted(delegate.detections), sorted({t("inf") + kFound, t("colon: name\nwith break") + kFound}));
  EXPECT_EQ(delegate.finished.back().code, 1);
  const std::string log = korvane::test::readFile(delegate.logPath);
  EXPECT_EQ(log.find(std::string(79, '-')), std::string::npos);  // the header is the date line alone
  EXPECT_EQ(log.find("Items to be scanned"), std::string::npos);
  EXPECT_NE(log.find(t("inf") + ": Korvane.Test.Pattern.UNOFFICIAL FOUND\n"), std::string::npos) << log;

  // Through the list file: the items are not written to the log.
  delegate.detections.clear();
  korvane::test::writeFile(delegate.logPath, "");
  scan({t("inf"), t("ok")});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_EQ(korvane::test::readFile(delegate.logPath).find(t("ok") + "\n"), std::string::npos);
  engine.stopClamd();
}

// Trees whose names play on the parser's own cues: a name ending in ": OK",
// a folder whose name is a file's name and a line break, a clean file that
// spells its neighbour's detection, and a path of about 3,400 bytes with line
// breaks in it (as deep as the engines descend). Both engines see the same tree.
TEST_F(ScannerTest, CraftedTreesAgainstBothEngines) {
  const std::string sig = ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  // (The engines descend 15 folders at most.)
  std::string deep = t("deep");
  for (int i = 0; i < 13; ++i) deep += "/" + std::string(250, static_cast<char>('a' + i)) + "\n: OK";
  deep += "/end";
  const std::vector<std::string> clean = {
      t("okname\n") + t("okname") + sig,        // beside a clean file of that name
      t("pre\n") + t("pre") + sig + "\n/tail",  // beside an infected one
      t("plain"),
      t("okname"),
  };
  const std::vector<std::string> infected = {t("pre"), t("ends: OK"), t("two\nends: OK"), deep};
  const std::vector<std::string> expected = makeTree(clean, infected);

  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    scan({dir / "t"});
    EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "clamscan, file list " << fileList;
  }
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  scanner.reset();
  delegate.detections.clear();
  scan({dir / "t"});
  EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "clamdscan";
  engine.stopClamd();
}

// The engine asked about one file settles what the scan's output leaves open:
// the answer names exactly that file, whatever its name holds.
TEST_F(ScannerTest, OneFileCheckWithBothEngines) {
  const std::string infected = t("a\n") + t("b") + kFound + "\n-x: OK";
  const std::string clean = t("c\n") + t("d") + kFound;
  makeParents(infected);
  makeParents(clean);
  TestEngine::writeInfectedFile(infected);
  korvane::test::writeFile(clean, "clean");
  ASSERT_TRUE(engine.startClamd().has_value());
  for (const char* program : {"bin/clamscan", "bin/clamdscan"}) {
    const std::string engineProgram = engine.prefix() + "/" + program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, infected),
              infected + ": Korvane.Test.Pattern.UNOFFICIAL FOUND")
        << program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, clean), std::nullopt) << program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, t("missing")), std::nullopt) << program;
  }
  EXPECT_EQ(korvane::core::detectionInOneFile(dir / "no-engine", {}, infected), std::nullopt);
  engine.stopClamd();
}

// The tree changes between the engine's walk and the reading of its output:
// the folder that makes a name run across a line break is removed first (a
// stand-in runs the real engine, removes it, then prints what the engine said).
TEST_F(ScannerTest, ATreeChangedDuringTheScanCannotPutADetectionOnAnotherFile) {
  const std::string victim = t("q");
  korvane::test::writeFile(victim, "clean");
  const std::string spelled = t("q\n") + victim + ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  makeParents(spelled);
  korvane::test::writeFile(spelled, "clean");
  TestEngine::writeInfectedFile(t("inf"));
  const std::string real = TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder();
  engine.replaceProgram("bin/clamscan", "#!/bin/sh\n"
                                        "if [ \"$1\" = -rv ]; then\n"
                                        "  " + real + " \"$@\" > '" + (dir / "out") + "'; status=$?\n"
                                        "  rm -rf '" + t("q\n") + "'\n"
                                        "  cat '" + (dir / "out") + "'; exit $status\n"
                                        "fi\n"
                                        "exec " + real + " \"$@\"\n");
  delegate.fileList = false;
  scan({dir / "t"});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_NE(korvane::test::readFile(dir / "out").find(spelled + ": OK"), std::string::npos);
}

// Extra options that make the engine move what it finds: the detection is
// still reported though the file can no longer be asked about.
TEST_F(ScannerTest, ClamdscanDetectionsOfFilesTheEngineMovedAway) {
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  TestEngine::writeInfectedFile(t("inf"));
  korvane::test::makeFolder(dir / "moved");
  delegate.extraArgs = "--move=" + (dir / "moved");
  scan({t("inf")});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_FALSE(korvane::test::exists(t("inf")));
  EXPECT_TRUE(korvane::test::exists(dir / "moved/inf"));
  engine.stopClamd();
}
