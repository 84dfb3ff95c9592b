// The controller with the real engine: Debian's clamscan, freshclam and clamd
// under a test engine prefix, definitions fetched from a loopback server.
#include "core/controller/KVUtils.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "tests/core/controller/ControllerFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;
namespace keys = core::keys;

namespace {

// In the form clamscan prints for -V: engine version, definitions version and definitions date,
// parted by slashes.
const char* kVersionLine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";

// A process counts as gone once it cannot be signalled or is a zombie, since a killed child stays
// in the process table until its parent reaps it. The state letter follows the program name, which
// stands in brackets and may hold brackets itself, hence the search from the end: in "12 (clamd) Z
// 1" the last bracket is at 9 and the Z at 11.
bool isGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  // An unreadable or cut-off stat file gives false, so a caller that polls simply asks again.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The engine lives under the test's own folder and the controller reaches it through the stored
// preference, so utils_ has to be created after SetUp() has written that preference.
class KVUtilsEndToEnd : public test::ControllerFixture {
 protected:
  void SetUp() override {
    // The real engine, except that "-V" also names a definitions version:
    // the official daily database that would give one cannot exist offline.
    engine_ = std::make_unique<test::TestEngine>(dir_ / "engine");
    engine_->answerVersionWith(std::string(kVersionLine));
    // Candidate 1 (the per-user engine) and the system candidates hold nothing;
    // the engine is the one stored in the preferences.
    storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value(engine_->prefix()));
  }
  void TearDown() override {
    utils_.reset();   // workers first
    engine_.reset();  // then the clamd the engine's pid file names
    test::ControllerFixture::TearDown();
  }

  // Makes the controller and runs the loop until the engine is reported. It waits for a count of
  // exactly one, so it suits one call per test; a later check has to wait for the next count. A
  // failed ASSERT here leaves this function only, not the test that called it.
  void findEngine(const std::string& program = identifiers::kApp) {
    utils_ = makeUtils(program);
    utils_->setup();
    utils_->checkEngine();
    ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  }

  std::unique_ptr<test::TestEngine> engine_;
  std::unique_ptr<core::KVUtils> utils_;
};

}  // namespace

TEST_F(KVUtilsEndToEnd, FindsTheEngineAndUpdatesTheDefinitions) {
  findEngine();
  EXPECT_EQ(delegate_.first("engineFound"),
            std::string("engineFoundWithVersionString korvane v0.1.0 - ") + kVersionLine);
  EXPECT_EQ(delegate_.count("engineNotFound"), 0u);  // the missing candidates are passed over silently
  EXPECT_EQ(utils_->enginePath(), engine_->prefix());
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(engine_->prefix()));
  EXPECT_TRUE(utils_->updaterNeedsExit1FreshclamFlag());

  // The server and its folder have to live until the update has ended, as freshclam fetches from
  // them in its own process.
  test::TempDir www;
  test::writeFile(www / "x.ndb", "Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n");
  test::LoopbackHttpServer server(www.path());
  engine_->fetchDefinitionsFrom(server.url("x.ndb"));
  utils_->updateDefs();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 1; }));
  // Status 1 is a success here: the date of the last successful update is recorded further down.
  EXPECT_EQ(delegate_.first("updateFinished"), "updateFinishedWithStatus 1");
  EXPECT_EQ(delegate_.count("updateStarted"), 1u);
  EXPECT_FALSE(utils_->updating());
  EXPECT_TRUE(test::exists(engine_->databaseFolder() + "/x.ndb"));
  EXPECT_NE(std::find_if(delegate_.messages.begin(), delegate_.messages.end(),
                         [](const std::string& m) { return m.find("x.ndb updated") != std::string::npos; }),
            delegate_.messages.end());
  EXPECT_EQ(delegate_.percentages.back(), 100.0);
  // Logged to the update log of the stored engine's candidate.
  EXPECT_NE(test::readFile(dir_ / "state/korvane/freshclam.log").find("x.ndb updated"), std::string::npos);
  // Set in the controller's preferences but not yet proved to be in the file, which is why the
  // domain is read again after the engine check.
  ASSERT_TRUE(utils_->readPreferenceForKey(keys::kLastSuccessfulDefsUpdate));
  // The engine check that follows an update commits the record.
  utils_->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 2; }));
  const auto recorded = readFromDomain(identifiers::kApp, keys::kLastSuccessfulDefsUpdate);
  ASSERT_TRUE(recorded && recorded->is<plist::Date>());
}

TEST_F(KVUtilsEndToEnd, AScanReportsADetectionInAFolderNamedLikeABundleAsTheFile) {
  findEngine();
  const std::string target = dir_ / "target";
  test::makeFolder(target + "/X.app/Contents/MacOS");
  test::TestEngine::writeInfectedFile(target + "/X.app/Contents/MacOS/X");
  // The colon and blank in this name are also what parts path from signature in clamscan's output,
  // so a split at the first ": " would cut the path short.
  test::TestEngine::writeInfectedFile(target + "/loose: file.bin");
  test::writeFile(target + "/clean.txt", "nothing here\n");
  test::writeFile(utils_->pathToScanLog(), "");  // the log is written only when it exists

  utils_->determineQuarantineSettings();
  utils_->determineWhatToExcludeFromThisScan();
  utils_->countFiles({target});
  utils_->scanFiles({target});
  // The count and the scan run side by side and may end in either order, so both are awaited.
  ASSERT_TRUE(
      runUntil([&] { return delegate_.count("scanFinished") == 1 && delegate_.count("fileCounterReturned") == 1; }));
  EXPECT_EQ(delegate_.first("scanFinished"), "scanFinishedWithStatus 1");  // clamscan: something was found
  // X, "loose: file.bin" and clean.txt; folders are not counted.
  EXPECT_EQ(delegate_.first("fileCounterReturned"), "fileCounterReturned 3");
  EXPECT_TRUE(utils_->scanning());  // until the user interface has handled the end
  utils_->setScanning(false);
  std::vector<std::string> found;
  for (const auto& e : delegate_.events) {
    if (e.rfind("infectionFound", 0) == 0) found.push_back(e);
  }
  // Sorted because the order of the findings depends on the order the folder is walked in.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{"infectionFound Korvane.Test.Pattern in " + target + "/X.app/Contents/MacOS/X",
                                      "infectionFound Korvane.Test.Pattern in " + target + "/loose: file.bin"}));
  EXPECT_EQ(utils_->countOfFilesScannedSoFar(), delegate_.lastCount);
  EXPECT_NE(test::readFile(utils_->pathToScanLog()).find("X.app/Contents/MacOS/X: "), std::string::npos);
}

TEST_F(KVUtilsEndToEnd, StopDuringAScanCancelsTheCountWhosePartialTotalArrives) {
  findEngine();
  const std::string tree = dir_ / "many";
  test::makeFolder(tree);
  test::writeFile(tree + "/0", "clean content\n");
  // Enough that the count cannot end before the stop right after it, even on a busy machine.
  constexpr int kFiles = 30000;
  // Hard links to one file give 30000 names without writing 30000 contents.
  for (int i = 1; i < kFiles; ++i) {
    ASSERT_EQ(link((tree + "/0").c_str(), (tree + "/" + std::to_string(i)).c_str()), 0);
  }
  utils_->determineQuarantineSettings();
  utils_->determineWhatToExcludeFromThisScan();
  utils_->scanFiles({tree});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanStarted") == 1; }));
  // The count starts once the scan is running, and stop() follows before the loop runs again, so
  // the count has had next to no time.
  utils_->countFiles({tree});
  utils_->stop();
  ASSERT_TRUE(
      runUntil([&] { return delegate_.count("scanFinished") == 1 && delegate_.count("fileCounterReturned") == 1; }));
  // Keeps the digits behind the event's name: "fileCounterReturned 812" gives "812".
  const std::string counted = delegate_.first("fileCounterReturned").substr(std::string("fileCounterReturned ").size());
  EXPECT_LT(std::stoi(counted), kFiles);
  EXPECT_FALSE(utils_->paused());
  EXPECT_NE(delegate_.first("scanFinished"), "scanFinishedWithStatus 0");
}

TEST_F(KVUtilsEndToEnd, TheMonitorKeepsClamdAlive) {
  delegate_.clamd = true;
  findEngine(identifiers::kSentry);
  // Found running only if something else holds our socket: it must be ours, freshly started.
  ASSERT_TRUE(runUntil([&] { return delegate_.count("clamdStarted") == 1; }, 120s));
  ASSERT_TRUE(test::clamdAnswersPing(engine_->socketPath()));
  const auto first = engine_->clamdPid();
  ASSERT_TRUE(first);
  EXPECT_TRUE(utils_->isClamdRunning());

  // SIGKILL gives the daemon no chance to remove its socket or pid file, so both may still be
  // there when the check is repeated.
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  ASSERT_TRUE(runUntil([&] { return isGone(*first); }, 30s));
  EXPECT_FALSE(test::clamdAnswersPing(engine_->socketPath()));
  utils_->checkClamdAgainAndRestartItIfNecessary();
  // Counts add up over the test: the first start gave 1, the restart makes it 2.
  ASSERT_TRUE(runUntil([&] { return delegate_.count("clamdStarted") == 2; }, 120s));
  EXPECT_TRUE(test::clamdAnswersPing(engine_->socketPath()));
  const auto second = engine_->clamdPid();
  ASSERT_TRUE(second);
  // A new process must be answering, not the one the old pid file named.
  EXPECT_NE(*second, *first);
  EXPECT_EQ(delegate_.count("clamdFailedToStart"), 0u);
  // The monitor's finding of the engine leaves the shared domain's value alone.
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(engine_->prefix()));
}

TEST_F(KVUtilsEndToEnd, DestroyingTheControllerDuringAScanEndsIt) {
  findEngine();
  const std::string tree = dir_ / "many";
  test::makeFolder(tree);
  test::writeFile(tree + "/0", "clean content\n");
  for (int i = 1; i < 3000; ++i) ASSERT_EQ(link((tree + "/0").c_str(), (tree + "/" + std::to_string(i)).c_str()), 0);
  utils_->determineQuarantineSettings();
  utils_->determineWhatToExcludeFromThisScan();
  utils_->scanFiles({tree});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanStarted") == 1; }));
  // From here on the main thread never runs its loop again, as when a program quits mid-scan.
  const auto before = std::chrono::steady_clock::now();
  // The worker may be waiting to deliver a report to the loop; the destructor has to release it
  // and end the scan by itself, as nothing here runs the loop for it.
  utils_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
  // The end of the scan must not reach the delegate once destruction has begun.
  EXPECT_EQ(delegate_.count("scanFinished"), 0u);
}

TEST_F(KVUtilsEndToEnd, AScanOverEveryCoreStartsItsClamdFindsWhatClamscanFindsAndStopsItAtTheEnd) {
  findEngine();
  // The abilities come in a callback of their own, so engineFound alone does not tell that
  // canRunClamd is known.
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineAbilitiesChanged") > 0; }));
  ASSERT_TRUE(utils_->engineAbilities() && utils_->engineAbilities()->canRunClamd);
  const std::string target = dir_ / "target";
  test::makeFolder(target + "/deep/deeper");
  for (int i = 0; i < 50; ++i) test::writeFile(target + "/deep/clean" + std::to_string(i), "clean content\n");
  test::TestEngine::writeInfectedFile(target + "/deep/deeper/bad.bin");
  // A name with ": OK" and a line break looks like a result line of its own in the output; it must
  // still be reported as one whole path.
  test::TestEngine::writeInfectedFile(target + "/odd: OK\nname");
  test::makeFolder(dir_ / "state/korvane");
  test::writeFile(utils_->pathToScanLog(), "");
  utils_->determineQuarantineSettings();
  utils_->determineWhatToExcludeFromThisScan();
  utils_->scanFiles({target});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }, 120s));
  EXPECT_EQ(delegate_.first("scanFinished"), "scanFinishedWithStatus 1");
  std::vector<std::string> found;
  for (const auto& call : delegate_.events)
    if (call.starts_with("infectionFound")) found.push_back(call);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{"infectionFound Korvane.Test.Pattern in " + target + "/deep/deeper/bad.bin",
                                      "infectionFound Korvane.Test.Pattern in " + target + "/odd: OK\nname"}));
  // 50 clean files and 2 infected ones.
  EXPECT_EQ(utils_->countOfFilesScannedSoFar(), 52u);
  const std::string log = test::readFile(utils_->pathToScanLog());
  EXPECT_NE(log.find("Items to be scanned:\n" + target + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(target + "/deep/clean7: OK\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Scanned files: 52\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Infected files: 2\n"), std::string::npos) << log;

  // The daemon was started for the scan, and goes when the program does.
  const auto daemon = engine_->clamdPid();
  ASSERT_TRUE(daemon);
  // Still alive once the scan has ended; what stops it is the destruction of the controller below.
  EXPECT_FALSE(isGone(*daemon));
  utils_.reset();
  // Sent its stop as the program quits, not waited for.
  EXPECT_TRUE(runUntil([&] { return isGone(*daemon); }, 60s));
}

TEST_F(KVUtilsEndToEnd, AClamdThatWasAlreadyRunningServesTheScanAndIsLeftRunning) {
  // Started before the controller exists, so the controller finds it running and did not start it
  // itself.
  const auto daemon = engine_->startClamd();
  ASSERT_TRUE(daemon);
  findEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineAbilitiesChanged") > 0; }));
  test::TestEngine::writeInfectedFile(dir_ / "bad.bin");
  test::makeFolder(dir_ / "state/korvane");
  test::writeFile(utils_->pathToScanLog(), "");
  utils_->scanFiles({dir_ / "bad.bin"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }, 120s));
  EXPECT_EQ(delegate_.first("scanFinished"), "scanFinishedWithStatus 1");
  EXPECT_NE(test::readFile(utils_->pathToScanLog()).find("Scanned files: 1\n"), std::string::npos);
  utils_.reset();
  // Checked before TearDown() resets engine_, which ends this daemon.
  EXPECT_FALSE(isGone(*daemon));
}

TEST_F(KVUtilsEndToEnd, ExtraOptionsWithoutACounterpartInClamdScanWithClamscanAndSaySo) {
  // Stored before findEngine() makes the controller, so the option is there from the start.
  storeInDomain(identifiers::kApp, keys::kAdditionalCmdLineArgs, plist::Value(std::string("--max-filesize=1")));
  findEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineAbilitiesChanged") > 0; }));
  test::TestEngine::writeInfectedFile(dir_ / "bad.bin");
  utils_->scanFiles({dir_ / "bad.bin"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }, 120s));
  // The expected line is built from the same string table, so the check holds whatever the
  // wording; the controller adds the line break.
  const std::string said = strings::format("PARALLEL_OPTIONS", {std::string("--max-filesize=1")});
  EXPECT_NE(std::find(delegate_.console.begin(), delegate_.console.end(), said + "\n"), delegate_.console.end())
      << ::testing::PrintToString(delegate_.console);
  EXPECT_FALSE(engine_->clamdPid()) << ::testing::PrintToString(delegate_.events);  // no daemon was started
}

TEST_F(KVUtilsEndToEnd, WithTheCoresPreferenceOffTheScanRunsWithClamscan) {
  storeInDomain(identifiers::kApp, keys::kUseAllProcessorCores, plist::Value(false));
  findEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineAbilitiesChanged") > 0; }));
  test::TestEngine::writeInfectedFile(dir_ / "bad.bin");
  utils_->scanFiles({dir_ / "bad.bin"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }, 120s));
  EXPECT_EQ(delegate_.first("scanFinished"), "scanFinishedWithStatus 1");
  // The result is the same as through clamd; the missing daemon is what shows which program
  // scanned.
  EXPECT_FALSE(engine_->clamdPid());
  // Unlike with unsupported options or unread mail, falling back by the user's own preference
  // prints nothing.
  EXPECT_TRUE(delegate_.console.empty()) << ::testing::PrintToString(delegate_.console);
}

TEST_F(KVUtilsEndToEnd, MailLeftUnreadScansWithClamscanAndSaysSo) {
  // With mail left out the scan goes to clamscan, although the item itself is no mail file: the
  // preference alone decides.
  storeInDomain(identifiers::kApp, keys::kScanEmail, plist::Value(false));
  findEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineAbilitiesChanged") > 0; }));
  test::TestEngine::writeInfectedFile(dir_ / "bad.bin");
  utils_->scanFiles({dir_ / "bad.bin"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }, 120s));
  EXPECT_EQ(delegate_.first("scanFinished"), "scanFinishedWithStatus 1");
  EXPECT_NE(std::find(delegate_.console.begin(), delegate_.console.end(), strings::text("PARALLEL_NO_MAIL") + "\n"),
            delegate_.console.end())
      << ::testing::PrintToString(delegate_.console);
  EXPECT_FALSE(engine_->clamdPid());
}
