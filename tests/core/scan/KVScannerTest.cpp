#include "core/scan/KVScanner.h"

#include "core/exclusions/KVExclusionBuilder.h"
#include "platform/base/SystemLog.h"
#include "tests/core/scan/ScannerFixture.h"

#include <csignal>
#include <future>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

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
  for (const ExitStatus& status : delegate.finished) EXPECT_FALSE(status.stopRequested);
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
    struct stat info = {};
    if (stat(listPath.c_str(), &info) == 0) mode = info.st_mode & 07777;
    listContents = korvane::test::readFile(listPath);
  };
  scan({dir / "t", search});
  EXPECT_TRUE(
      std::regex_match(listPath, std::regex(dir.path() + "/run/korvane/Korvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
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
  EXPECT_TRUE(delegate.finished.back().stopRequested);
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
  EXPECT_EQ(delegate.crashes[0].name, "EngineDidNotStart");
  EXPECT_NE(delegate.crashes[0].reason.find(dir / "no-engine/bin/clamscan"), std::string::npos)
      << delegate.crashes[0].reason;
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

TEST_F(ScannerTest, NoEngineFolderIsACrashWithItsOwnName) {
  delegate.engine = std::nullopt;
  scan({dir / "t"});
  ASSERT_EQ(delegate.crashes.size(), 1u);
  EXPECT_EQ(delegate.crashes[0].name, "NoEngineFolder");
  EXPECT_FALSE(delegate.crashes[0].reason.empty());
}

// A signal we did not send (the out-of-memory killer's, say) is no stop.
TEST_F(ScannerTest, AnEngineKilledByOthersIsNotAStop) {
  engine.replaceProgram("bin/clamscan", "#!/bin/sh\nkill -KILL $$\n");
  scan({dir / "t"});
  ASSERT_EQ(delegate.finished.size(), 1u);
  EXPECT_TRUE(delegate.finished.back().signaled());
  EXPECT_EQ(delegate.finished.back().code, SIGKILL);
  EXPECT_FALSE(delegate.finished.back().stopRequested);
}

// A FIFO in the scan log's place, with or without a reader, is never waited
// on: the scan runs unlogged, and stop and quit stay prompt.
TEST_F(ScannerTest, AScanLogThatIsAFifoIsNotWaitedOn) {
  TestEngine::writeInfectedFile(t("inf"));
  delegate.logPath = dir / "fifo.log";
  ASSERT_EQ(mkfifo(delegate.logPath.c_str(), 0600), 0);
  scan({dir / "t"});
  ASSERT_EQ(delegate.finished.size(), 1u);
  const int reader = open(delegate.logPath.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  scan({dir / "t"});
  char buffer[64];
  EXPECT_LE(read(reader, buffer, sizeof buffer), 0);  // nothing was written into it
  close(reader);
  ASSERT_EQ(delegate.finished.size(), 2u);
  EXPECT_EQ(delegate.detections.size(), 2u);
}

// Debian's clamav-daemon runs as its own user and cannot open a file in a
// folder only we may read; handed the open file instead, it scans it. Needs
// root to start a daemon as another user.
TEST_F(ScannerTest, ClamdscanHandsOverFilesADaemonOfAnotherUserCannotOpen) {
  if (getuid() != 0) GTEST_SKIP() << "starting a daemon as another user needs root";
  for (const std::string& folder : {dir.path(), dir / "engine", dir / "engine/share", engine.databaseFolder(),
                                    dir / "engine/etc", dir / "engine/bin", dir / "engine/sbin"}) {
    chmod(folder.c_str(), 0755);
  }
  chmod((engine.databaseFolder() + "/korvane-test.ndb").c_str(), 0644);
  ASSERT_EQ(chown((dir / "engine/run").c_str(), 65534, 65534), 0);
  korvane::test::writeFile(engine.clamdConfig(), korvane::test::readFile(engine.clamdConfig()) + "User nobody\n");
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  korvane::test::makeFolder(dir / "private");
  chmod((dir / "private").c_str(), 0700);
  TestEngine::writeInfectedFile(dir / "private/inf");
  scan({dir / "private"});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{dir / "private/inf" + kFound});
  EXPECT_EQ(delegate.finished.back().code, 1);
  engine.stopClamd();
}

// An engine program that ignores SIGTERM (a broken wrapper) is killed after a
// grace period: destroying the scanner never waits for it for ever.
TEST_F(ScannerTest, DestroyingTheScannerEndsAnEngineThatIgnoresTheStop) {
  const std::string pidFile = dir / "engine.pid";
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile + "'\nwhile :; do sleep 0.1; done\n");
  begin({dir / "t"});
  ASSERT_TRUE(loop.runUntil([&] { return !korvane::test::readFile(pidFile).empty(); }, std::chrono::seconds(60)));
  const pid_t pid = static_cast<pid_t>(std::stol(korvane::test::readFile(pidFile)));
  loop.quit();  // what the worker still reports is dropped instead of waited for
  auto destroyed = std::async(std::launch::async, [this] { scanner.reset(); });
  const bool quit = destroyed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!quit) kill(pid, SIGKILL);  // let the waiting destructor go, so that the test ends
  destroyed.wait();
  EXPECT_TRUE(quit) << "destroying the scanner waited for its engine";
  EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
}

// A scan asked for while another runs waits its turn; asking returns at
// once. A stop stops every scan asked for before it, not those asked for after.
TEST_F(ScannerTest, ScansAskedForDuringAScanFollowItAndAStopCoversThoseAskedBefore) {
  for (int i = 0; i < 3000; ++i) korvane::test::writeFile(t("f" + std::to_string(i)), "clean " + std::to_string(i));
  TestEngine::writeInfectedFile(dir / "inf");
  bool stopped = false;
  delegate.onProgress = [&] {
    if (stopped) return;
    stopped = true;
    scanner->runScanOnFiles({dir / "t"});  // returns at once, on the main thread during a scan
    scanner->stop();
    scanner->runScanOnFiles({dir / "inf"});
  };
  begin({dir / "t"});
  ASSERT_TRUE(loop.runUntil([&] { return ended() >= 3; }, std::chrono::seconds(120)));
  ASSERT_EQ(delegate.finished.size(), 3u);
  EXPECT_TRUE(delegate.finished[0].stopRequested);
  EXPECT_TRUE(delegate.finished[1].stopRequested);
  EXPECT_FALSE(delegate.finished[2].stopRequested);
  EXPECT_EQ(delegate.finished[2].code, 1);
  EXPECT_EQ(delegate.detections, std::vector<std::string>{dir / "inf" + kFound});
  EXPECT_EQ(delegate.started, 3);
}
