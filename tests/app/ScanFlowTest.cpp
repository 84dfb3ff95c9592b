// On-demand scans through the controller with scripted views and the real
// engine: what is scanned, the detections, quarantine during the scan, the
// summary, stop and pause, and how each end of a scan is shown.
#include <sys/xattr.h>

#include "app/logic/scan/ScanFlow.h"
#include "core/infected/InfectionTag.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ScanDoubles.h"
#include "tests/support/RecordingNotifications.h"
#include "tests/support/ScriptedAlerts.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;
using app::ScanFlow;
using test::readFile;
using test::writeFile;

namespace {

std::string text(const char* key) { return strings::text(key); }

// Runs the whole controller against a test engine, with the icon, notifications and alerts
// replaced by recorders. Tests store their preferences first and then call startUp(), so the
// controller launches with them in place.
class ScanFlowTest : public test::AppFixture {
 protected:
  ScanFlowTest() {
    services_.icon = &icon_;
    services_.userNotifications = &notifications_;
    services_.alerts = &alerts_;
    services_.applicationVersion = "0.1.0";
    // A fixed 14:05:09 keeps text that holds the time the same on every run.
    services_.localTime = [] {
      std::tm fixed{};
      fixed.tm_hour = 14, fixed.tm_min = 5, fixed.tm_sec = 9;
      return fixed;
    };
  }

  // An engine that works, the disclaimer accepted, start-up over.
  // The scan runs with clamscan, as every engine that can run no clamd of ours does.
  void startUpWithClamscan() {
    // Stored before startUp(), so the choice of engine is settled when the controller launches.
    storeInDomain(keys::kUseAllProcessorCores, plist::Value(false));
    startUp();
  }
  // The engine and the build number are in place before launch(), because start-up looks at them.
  // A failed ASSERT leaves only this helper, not the test that called it.
  void startUp() {
    installEngine();
    storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
    launch();
    ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  }

  // Waits for the end of the scan that was just asked for (its result line is the last thing written).
  bool scanEnded() {
    // The status line's end text is set last but one; the scan then leaves the active state.
    const auto endText = [&] {
      const std::string& status = views_.status();
      const auto startsLike = [&](const char* key) {
        // Compares only the part before the first '%', where the number is filled in, so a crash
        // with code 9 and a partial scan of 2 items both match. In a text without '%' find() gives
        // npos and the whole text is compared.
        const std::string pattern = text(key);
        return status.compare(0, pattern.find('%'), pattern, 0, pattern.find('%')) == 0;
      };
      return status == text("SCAN_COMPLETE") || status == text("SCAN_NOT_DONE") || status == text("SCAN_STOPPED") ||
             startsLike("SCAN_PARTLY_DONE") || startsLike("SCAN_CRASHED");
    };
    // Both conditions are needed. The text alone could be left over from the scan before, and the
    // active flag alone is also false while a scan still waits for an update to finish, as in the
    // Alt test.
    return runUntil([&] { return endText() && !controller_->scan().scanActive(); });
  }

  // Takes the same way in as files handed over from outside, so no source list selection is
  // needed. It returns after the scan has ended, and the views, list and recorders can be checked
  // at once.
  void scan(const std::vector<std::string>& paths) {
    controller_->openFiles(paths);
    ASSERT_TRUE(scanEnded());
  }

  // A stand-in clamscan (the version query still answered): body runs for a scan.
  void engineThatRuns(const std::string& body) {
    // The script answers -V with the expected version line and exits, so checks of the engine keep
    // passing. With other arguments it falls through to body, where "$@" still holds what the scan
    // passed. The body is pasted in as shell text, so callers quote their own paths.
    engine_->replaceProgram("bin/clamscan", std::string("#!/bin/sh\ncase \"$1\" in -V) echo '") + kVersionLine +
                                                "'; exit 0;; esac\n" + body);
  }

  // A notification posted without a title appears as an empty string, which keeps its place in the
  // sequence.
  std::vector<std::string> notificationTitles() const {
    std::vector<std::string> titles;
    for (const auto& posted : notifications_.posted()) titles.push_back(posted.title.value_or(""));
    return titles;
  }

  test::RecordingIcon icon_;
  test::RecordingNotifications notifications_;
  test::ScriptedAlerts alerts_;
};

TEST(ScanStatusText, EachOutcomeHasItsOwnStatusLine) {
  // No fixture loads the string table here, so this has to come before the first text() in the
  // cases.
  strings::setProgramTable("korvane");
  using outcome::Verdict;
  struct Case {
    Verdict verdict;
    std::string expected;
  } cases[] = {
      {Verdict::Clean, text("SCAN_COMPLETE")},
      {Verdict::Infected, text("SCAN_COMPLETE")},
      {Verdict::Incomplete, strings::format("SCAN_PARTLY_DONE", {3})},
      {Verdict::NotScanned, text("SCAN_NOT_DONE")},
      {Verdict::Stopped, text("SCAN_STOPPED")},
      {Verdict::Crashed, strings::format("SCAN_CRASHED", {9})},
  };
  for (const Case& row : cases) {
    outcome::ScanOutcome result;
    result.verdict = row.verdict;
    // Each verdict gets both numbers, 3 items and code 9. Only the partial and the crashed text
    // may show one, and each has to pick its own.
    result.unscannedItems = 3;
    result.status.code = 9;
    EXPECT_EQ(ScanFlow::statusTextFor(result), row.expected) << outcome::verdictName(row.verdict);
  }
}

// Each outcome of the real engine, as the window's status line, console and
// notification tell it: "no infected files" only when the engine looked.
TEST_F(ScanFlowTest, EachOutcomeIsShownInTheWindowAndTheNotification) {
  storeInDomain(keys::kLogScans, plist::Value(true));
  startUpWithClamscan();
  test::makeFolder(dir_ / "home");
  writeFile(dir_ / "home/a.txt", "nothing\n");
  const std::string missing = dir_ / "Documents";
  const std::string engine = engine_->prefix() + "/bin/clamscan";
  // The real engine moves aside once, after start-up, so that a script can take its place and hand
  // the scan on to it.
  ASSERT_EQ(::rename(engine.c_str(), (engine + ".real").c_str()), 0);
  // With exec the engine replaces the shell, so its exit status reaches the program unchanged.
  const auto realEngine = [&] { engineThatRuns("exec '" + engine + ".real' \"$@\"\n"); };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> items;
    std::string status;
    std::string consoleHas;
    std::string notificationHas;
  };
  // The cases share one controller and build on each other, so their order matters. The third
  // leaves its extra option stored until the fourth clears it, and the fourth deletes the
  // definitions for good and therefore has to stay last.
  const std::vector<Case> cases = {
      {"clean", realEngine, {dir_ / "home"}, text("SCAN_COMPLETE"), text("SCAN_CLEAN"), text("SCAN_COMPLETE")},
      {"missing place",
       realEngine,
       {missing},
       text("SCAN_NOT_DONE"),
       missing + " does not exist.",
       missing + " does not exist."},
      {"refused extra option",
       [&] {
         realEngine();
         storeInDomain(keys::kAdditionalCmdLineArgs, plist::Value("--max-filesize=20MB"));
       },
       {dir_ / "home"},
       text("SCAN_NOT_DONE"),
       "ClamAV refused the extra option --max-filesize=20MB.",
       "ClamAV refused the extra option --max-filesize=20MB."},
      {"definitions gone",
       [&] {
         // Without this the option from the case before would be refused again, and the scan would
         // never get as far as the definitions.
         storeInDomain(keys::kAdditionalCmdLineArgs, plist::Value(""));
         ::unlink((engine_->databaseFolder() + "/korvane-test.ndb").c_str());
       },
       {dir_ / "home"},
       text("SCAN_NOT_DONE"),
       "ClamAV found no virus definitions to scan with.",
       "ClamAV found no virus definitions to scan with."},
  };
  for (const Case& c : cases) {
    c.arrange();
    // The checks below also look for text that must be absent, so a clean result from an earlier
    // case must not linger.
    views_.console.clear();
    controller_->openFiles(c.items);
    ASSERT_TRUE(scanEnded()) << c.name;
    EXPECT_EQ(views_.status(), c.status) << c.name;
    EXPECT_NE(views_.console.find(c.consoleHas), std::string::npos) << c.name << "\n" << views_.console;
    // A scan that did not complete must neither claim that nothing was found nor print a summary
    // that looks like a full result.
    if (c.status != text("SCAN_COMPLETE")) {
      EXPECT_EQ(views_.console.find(text("SCAN_CLEAN")), std::string::npos) << c.name;
      EXPECT_EQ(views_.console.find(text("SUMMARY")), std::string::npos) << c.name;
    }
    // Notifications pile up over the cases, so only the newest belongs to this one.
    ASSERT_FALSE(notifications_.posted().empty()) << c.name;
    EXPECT_NE(notifications_.posted().back().message.find(c.notificationHas), std::string::npos)
        << c.name << ": " << notifications_.posted().back().message;
  }
}

// The engine run as a user who cannot read two of the items: the scan is
// incomplete, says how many and where the log has them.
TEST_F(ScanFlowTest, AScanOverEveryCoreShowsTheSameOutcomesAsClamscan) {
  storeInDomain(keys::kLogScans, plist::Value(true));
  // Unlike startUpWithClamscan(), this leaves the preference for all processor cores as it is, so
  // the scan does not go through clamscan.
  startUp();
  ::chmod(dir_.path().c_str(), 0755);
  test::makeFolder(dir_ / "home");
  writeFile(dir_ / "home/a.txt", "nothing\n");
  const std::string missing = dir_ / "Documents";

  scan({missing});
  EXPECT_EQ(views_.status(), text("SCAN_NOT_DONE")) << views_.console;
  EXPECT_NE(views_.console.find(missing + " does not exist."), std::string::npos) << views_.console;

  scan({dir_ / "home"});
  EXPECT_EQ(views_.status(), text("SCAN_COMPLETE")) << views_.console;
  EXPECT_NE(views_.console.find(text("SCAN_CLEAN")), std::string::npos) << views_.console;
  // The per-file line is in the log because kLogScans was stored before the launch.
  EXPECT_NE(test::readFile(controller_->utils().pathToScanLog()).find(dir_ / "home/a.txt: OK\n"), std::string::npos);

  test::TestEngine::writeInfectedFile(dir_ / "home/bad.bin");
  scan({dir_ / "home"});
  EXPECT_EQ(controller_->infected().list().size(), 1u);
  // Two files, a.txt and bad.bin. The count starts afresh with each scan; carried over from the
  // scan before, it would be 3.
  EXPECT_NE(views_.console.find(strings::format("SUMMARY_SCANNED_FILES", {2})), std::string::npos) << views_.console;
  EXPECT_NE(views_.console.find(strings::format("SUMMARY_INFECTED_FILES", {1})), std::string::npos) << views_.console;
}

TEST_F(ScanFlowTest, UnreadableItemsMakeTheScanIncomplete) {
  storeInDomain(keys::kLogScans, plist::Value(true));
  startUpWithClamscan();
  ::chmod(dir_.path().c_str(), 0755);
  test::makeFolder(dir_ / "home");
  writeFile(dir_ / "home/a.txt", "nothing\n");
  // Mode 0000 shuts out even the owner, unless that is root. The folder "shut" gets the same mode
  // below and is opened again at the end of the test, because a folder that cannot be listed is
  // hard to clean up.
  writeFile(dir_ / "home/locked.txt", "secret\n", 0000);
  test::makeFolder(dir_ / "home/shut");
  ::chmod((dir_ / "home/shut").c_str(), 0000);
  const std::string engine = engine_->prefix() + "/bin/clamscan";
  ASSERT_EQ(::rename(engine.c_str(), (engine + ".real").c_str()), 0);
  // Root reads files whatever their mode, so under root the engine is started as uid 65534, which
  // the modes do stop. An ordinary user needs no such step and the prefix stays empty. The chmod
  // calls to 0755 let that other user reach the test folder and the engine.
  const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // That user cannot read our private list file either: its items become arguments.
  engine_->replaceProgram("bin/clamscan",
                          std::string("#!/bin/bash\ncase \"$1\" in -V) echo '") + kVersionLine +
                              "'; exit 0;; esac\nargs=()\nfor a in \"$@\"; do case \"$a\" in\n"
                              "--file-list=*) mapfile -t l < \"${a#--file-list=}\"; args+=(\"${l[@]}\");;\n"
                              "*) args+=(\"$a\");; esac; done\nexec " +
                              asUser + "'" + engine + ".real' \"${args[@]}\"\n");
  ::chmod(engine_->prefix().c_str(), 0755);
  scan({dir_ / "home"});
  // The two items are locked.txt and the folder "shut", which counts as one item. Only a.txt was
  // read, hence the 1 in the summary below.
  EXPECT_EQ(views_.status(), strings::format("SCAN_PARTLY_DONE", {2})) << views_.console;
  EXPECT_NE(views_.console.find(strings::format("OUTCOME_INCOMPLETE", {2, controller_->utils().pathToScanLog()})),
            std::string::npos)
      << views_.console;
  EXPECT_NE(views_.console.find(strings::format("SUMMARY_SCANNED_FILES", {1})), std::string::npos) << views_.console;
  EXPECT_EQ(views_.console.find(text("SCAN_CLEAN")), std::string::npos);
  ::chmod((dir_ / "home/shut").c_str(), 0755);
}

TEST_F(ScanFlowTest, InfectedFilesAreListedTaggedAnnouncedAndSummed) {
  storeInDomain(keys::kAlertOnDetect, plist::Value(true));
  storeInDomain(keys::kAlertOnCompletion, plist::Value(true));
  startUp();
  test::makeFolder(dir_ / "target");
  test::TestEngine::writeInfectedFile(dir_ / "target/one.bin");
  test::TestEngine::writeInfectedFile(dir_ / "target/two.bin");
  writeFile(dir_ / "target/clean.txt", "nothing\n");

  scan({dir_ / "target"});

  const core::InfectedList& list = controller_->infected().list();
  ASSERT_EQ(list.size(), 2u);
  // Collected in a set because the order in which detections arrive is not fixed when several
  // files are scanned at once.
  std::set<std::string> paths{list.at(0).filePath, list.at(1).filePath};
  EXPECT_EQ(paths, (std::set<std::string>{dir_ / "target/one.bin", dir_ / "target/two.bin"}));
  // An empty status means the file was found and left where it is; a quarantined one carries a
  // text here.
  EXPECT_EQ(list.at(0).status, "");
  EXPECT_EQ(list.at(0).infectionName, "Korvane.Test.Pattern");  // without the engine's ".UNOFFICIAL"
  char tag[16] = {};
  // lgetxattr returns the length of the value: "infected" is 8 bytes, stored without a closing
  // NUL. The zeroed 16-byte buffer supplies the NUL that the next line needs to read it as a
  // string.
  EXPECT_EQ(lgetxattr((dir_ / "target/one.bin").c_str(), core::InfectionTag::kAttributeName, tag, sizeof tag), 8);
  EXPECT_EQ(std::string(tag), "infected");

  EXPECT_EQ(views_.status(), text("SCAN_COMPLETE"));
  const std::string& console = views_.console;
  // Position 0 means that the console opens with the starting text.
  EXPECT_EQ(console.find(text("SCAN_STARTING")), 0u);
  EXPECT_NE(console.find(strings::format("SUMMARY_SCANNED_FILES", {3})), std::string::npos) << console;
  EXPECT_NE(console.find(strings::format("SUMMARY_INFECTED_FILES", {2})), std::string::npos);
  EXPECT_NE(console.find(strings::format("SUMMARY_KORVANE_VERSION", {"0.1.0"})), std::string::npos);
  // Compares the tail of the console, so the result line has to be the very last thing written,
  // after the summary.
  EXPECT_EQ(console.substr(console.size() - text("SCAN_LEFT_ALONE").size()), text("SCAN_LEFT_ALONE"));
  EXPECT_EQ(controller_->scan().scannedFileCount(), 3u);

  // One "Infection Found!" a detection, each replacing the last on screen, then the end without a title.
  EXPECT_EQ(notificationTitles(), (std::vector<std::string>{"Infection Found!", "Infection Found!", ""}));
  EXPECT_EQ(notifications_.posted()[0].kind, ScanFlow::kInfectionNotificationKind);
  // Three were posted but two remain on screen, since the second detection took the place of the
  // first.
  EXPECT_EQ(notifications_.shown().size(), 2u);
  EXPECT_EQ(notifications_.posted()[2].message, text("SCAN_COMPLETE"));
  // Two detections give a badge of 2, two beeps and two requests for attention, while the end of
  // the scan plays one sound, however many files were found.
  EXPECT_EQ(icon_.badge, 2);
  EXPECT_EQ(desktop_.beeps, 2);
  EXPECT_EQ(desktop_.attentionRequests, 2);
  EXPECT_EQ(desktop_.completionSounds, 1);
  EXPECT_FALSE(controller_->utils().scanning());
  // Has to be empty again, because files handed over while a scan still holds its own are ignored.
  EXPECT_FALSE(controller_->draggedFiles().has_value());

  // The next scan starts with an empty list and no badge.
  writeFile(dir_ / "clean-only.txt", "nothing\n");
  views_.console.clear();
  scan({dir_ / "clean-only.txt"});
  // list is a reference to the controller's own list, so it shows the clearing done by the second
  // scan.
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(icon_.badge.has_value());
  EXPECT_NE(views_.console.find(text("SCAN_CLEAN")), std::string::npos);
}

// Linux has no bundles: a folder named like one is a folder, and the file
// the engine named is what is listed (and what Quarantine or Trash would move).
TEST_F(ScanFlowTest, ADetectionInAFolderNamedLikeABundleListsTheFileItself) {
  startUp();
  for (const char* folder : {"Tools.app", "Guide.docset", "web.service", "old.pkg"}) {
    test::makeFolder(dir_ / (std::string(folder) + "/Contents"));
    test::TestEngine::writeInfectedFile(dir_ / (std::string(folder) + "/Contents/inner.bin"));
    writeFile(dir_ / (std::string(folder) + "/clean.txt"), "nothing\n");
    scan({dir_ / folder});
    const core::InfectedList& list = controller_->infected().list();
    // One row in every round, since each scan empties the list first. A path cut back to the
    // folder would fail the next check.
    ASSERT_EQ(list.size(), 1u) << folder;
    EXPECT_EQ(list.at(0).filePath, dir_ / (std::string(folder) + "/Contents/inner.bin"));
    EXPECT_EQ(list.at(0).fileName, "inner.bin");
  }
}

TEST_F(ScanFlowTest, QuarantineDuringTheScanLeavesMailWhereItIs) {
  // Set before start-up so that the mail folder is looked for under the test's own home and not
  // the real one.
  test::ScopedEnv home("HOME", dir_ / "home");
  test::makeFolder(dir_ / "home/.thunderbird/profile");
  test::makeFolder(dir_ / "home/Quarantine");
  storeInDomain(keys::kQuarantineInfected, plist::Value(true));
  storeInDomain(keys::kQuarantineFolder, plist::Value(dir_ / "home/Quarantine"));
  storeInDomain(keys::kScanEmail, plist::Value(true));
  startUp();
  const std::string mail = dir_ / "home/.thunderbird/profile/Inbox";
  // An infected file at a place where Thunderbird keeps mail. Moving it away would take a whole
  // mailbox with it, so it has to be reported only.
  test::TestEngine::writeInfectedFile(mail);
  test::TestEngine::writeInfectedFile(dir_ / "home/a.txt");

  scan({dir_ / "home"});
  // The scan's end does not wait for its moves; they end on their own worker.
  ASSERT_TRUE(runUntil([&] { return !controller_->infected().actions().movesPending(); }));

  const core::InfectedList& list = controller_->infected().list();
  ASSERT_EQ(list.size(), 2u);
  const auto mailRow = list.rowOfPath(mail);
  ASSERT_TRUE(mailRow.has_value());
  // The mail file has its row like any other detection, but with no status and still in its place,
  // although quarantine is on.
  EXPECT_EQ(list.at(*mailRow).status, "");
  EXPECT_TRUE(test::exists(mail));
  // After a move the row is found under its new path, while originalFilePath keeps the old one.
  const auto moved = list.rowOfPath(dir_ / "home/Quarantine/a.txt");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(list.at(*moved).status, text("QUARANTINED"));
  EXPECT_EQ(list.at(*moved).originalFilePath, dir_ / "home/a.txt");
  EXPECT_FALSE(test::exists(dir_ / "home/a.txt"));
  // The tag went along into the quarantine folder.
  EXPECT_EQ(lgetxattr((dir_ / "home/Quarantine/a.txt").c_str(), core::InfectionTag::kAttributeName, nullptr, 0), 8);
  EXPECT_TRUE(alerts_.shown().empty());  // no question during a scan
  EXPECT_NE(views_.console.find(text("SCAN_QUARANTINED")), std::string::npos);
}

TEST_F(ScanFlowTest, StartWithNothingSelectedOffersTheAddPanelAndHandedOverFilesNeedNoSelection) {
  startUp();
  const std::size_t progressBefore = views_.progress.size();
  // No row is selected and no files were handed over, so there is nothing to scan, and the panel
  // for adding items opens instead.
  controller_->startScan(app::CommandSender{});
  EXPECT_EQ(views_.addPanels, 1);
  EXPECT_FALSE(controller_->scanStarting());
  EXPECT_EQ(views_.progress.size(), progressBefore);  // nothing starts moving that would never stop

  writeFile(dir_ / "clean.txt", "nothing\n");
  scan({dir_ / "clean.txt"});
  // Still 1: the scan of a handed-over file did not open the panel again.
  EXPECT_EQ(views_.addPanels, 1);
  EXPECT_EQ(controller_->scan().pathsToScan(), std::vector<std::string>{dir_ / "clean.txt"});
}

TEST_F(ScanFlowTest, TheSelectedRowsAreScannedInRowOrderWithTheHomeFolderExpanded) {
  test::ScopedEnv home("HOME", dir_ / "home");
  test::makeFolder(dir_ / "home/Documents");
  test::makeFolder(dir_ / "Applications");
  startUp();
  app::SourceListController& sources = controller_->sources();
  sources.addFilesToSourceListFromArray({dir_ / "home/Documents", dir_ / "Applications"});
  // The rows just added are the last two, whatever the list held before, so they are addressed
  // from its end.
  sources.selectionChanged({sources.count() - 2, sources.count() - 1});
  controller_->startScan(app::CommandSender{});
  ASSERT_TRUE(scanEnded());
  EXPECT_EQ(controller_->scan().pathsToScan(),
            (std::vector<std::string>{dir_ / "home/Documents", dir_ / "Applications"}));
}

TEST_F(ScanFlowTest, WithoutTheSummaryTheResultLineStillComes) {
  storeInDomain(keys::kSuppressSummary, plist::Value(true));
  startUp();
  writeFile(dir_ / "clean.txt", "nothing\n");
  scan({dir_ / "clean.txt"});
  EXPECT_EQ(views_.console.find(text("SUMMARY")), std::string::npos);
  // Compared as a whole: with the summary off, the console holds the starting text and the result
  // line with nothing in between.
  EXPECT_EQ(views_.console, text("SCAN_STARTING") + text("SCAN_CLEAN"));
}

// Handed over on the bus, dropped or named on the command line: a NUL byte
// would make the engine read the shorter path, another file than the one named.
TEST_F(ScanFlowTest, HandedFilesWithANulByteAreRefusedAndSaid) {
  startUp();
  writeFile(dir_ / "clean.txt", "nothing\n");
  // This file exists, so a path cut off at the NUL would lead to a real file and the mistake would
  // go unnoticed.
  writeFile(dir_ / "short", "nothing\n");
  // The length of 5 is needed, one NUL and four letters; built from the literal alone, the string
  // would end at the NUL and be empty.
  const std::string withNul = std::string(dir_ / "short") + std::string("\0tail", 5);
  // One bad name does not spoil the rest: it is dropped and reported, and clean.txt is scanned.
  scan({withNul, dir_ / "clean.txt"});
  EXPECT_EQ(controller_->scan().pathsToScan(), std::vector<std::string>{dir_ / "clean.txt"});
  EXPECT_NE(views_.console.find("is not scanned: its name holds a NUL byte."), std::string::npos) << views_.console;

  views_.console.clear();
  // With only a refused name left there is nothing to scan, so no scan starts and no files stay
  // marked as handed over.
  controller_->openFiles({withNul});
  EXPECT_FALSE(controller_->draggedFiles().has_value());
  EXPECT_FALSE(controller_->utils().scanning());
  EXPECT_NE(views_.console.find("is not scanned: its name holds a NUL byte."), std::string::npos) << views_.console;

  auto& sources = controller_->sources();
  const std::size_t before = sources.count();
  views_.console.clear();
  // The source list makes the same check for itself, so such a name cannot come in that way
  // either.
  sources.addFilesToSourceListFromArray({withNul});
  EXPECT_EQ(sources.count(), before);
  EXPECT_NE(views_.console.find("is not added: its name holds a NUL byte."), std::string::npos) << views_.console;
}

TEST_F(ScanFlowTest, PauseContinueAndStopAScanOverEveryCore) {
  startUp();
  test::makeFolder(dir_ / "many");
  writeFile(dir_ / "many/0", "nothing\n");
  // Far more than can be scanned before the pause that follows the first progress.
  constexpr int kFiles = 40000;
  // Hard links give 40,000 names to one small file without writing 40,000 contents. The number
  // stays below ext4's limit of 65,000 links to a file.
  for (int i = 1; i < kFiles; ++i)
    ASSERT_EQ(::link((dir_ / "many/0").c_str(), (dir_ / ("many/" + std::to_string(i))).c_str()), 0);
  controller_->openFiles({dir_ / "many"});
  // A count above zero shows that the engine is at work, so the pause meets a running scan and not
  // one still starting.
  ASSERT_TRUE(runUntil([&] { return controller_->scan().scannedFileCount() > 0; }));
  // The same call pauses and continues in turn: the first pauses, the second resumes and the third
  // pauses again just before the stop.
  controller_->pauseCurrentProcess();
  EXPECT_TRUE(controller_->utils().paused());
  EXPECT_NE(views_.console.find(text("PAUSED")), std::string::npos);
  controller_->pauseCurrentProcess();
  EXPECT_FALSE(controller_->utils().paused());
  controller_->pauseCurrentProcess();  // a paused scan stops too
  controller_->stopProcess();
  ASSERT_TRUE(scanEnded());
  EXPECT_EQ(views_.status(), text("SCAN_STOPPED")) << views_.console;
  // Fewer files than there are shows that the stop cut the scan short and did not merely coincide
  // with its end.
  EXPECT_LT(controller_->scan().scannedFileCount(), static_cast<std::uint64_t>(kFiles));
  EXPECT_FALSE(controller_->utils().paused());
  EXPECT_TRUE(notifications_.posted().empty());
}

TEST_F(ScanFlowTest, PauseContinueAndStopAScanThatTheUserStopped) {
  startUpWithClamscan();
  // One "Scanning" line counts as one file, and then the engine idles for 60 seconds, so the scan
  // cannot end by itself while the test pauses and stops it. With exec, sleep takes over the
  // shell's process and receives the signals meant for the engine.
  engineThatRuns("echo \"Scanning $0\"\nexec sleep 60\n");
  writeFile(dir_ / "clean.txt", "nothing\n");
  controller_->openFiles({dir_ / "clean.txt"});
  // The engine runs once it has printed its first line.
  ASSERT_TRUE(runUntil([&] { return controller_->scan().scannedFileCount() > 0; }));

  // Handed over while a scan runs: ignored, not queued.
  controller_->openFiles({dir_ / "other.txt"});
  // other.txt was never created, which does not matter because the running scan keeps its own list
  // unchanged.
  EXPECT_EQ(*controller_->draggedFiles(), std::vector<std::string>{dir_ / "clean.txt"});

  controller_->pauseCurrentProcess();
  EXPECT_TRUE(controller_->utils().paused());
  EXPECT_NE(views_.console.find(text("PAUSED")), std::string::npos);
  controller_->pauseCurrentProcess();
  EXPECT_FALSE(controller_->utils().paused());
  EXPECT_NE(views_.console.find(text("CONTINUING")), std::string::npos);

  controller_->pauseCurrentProcess();  // a paused scan stops too
  controller_->stopProcess();
  EXPECT_NE(views_.console.find(text("STOPPING")), std::string::npos);
  ASSERT_TRUE(scanEnded());
  EXPECT_EQ(views_.status(), text("SCAN_STOPPED"));
  EXPECT_TRUE(notifications_.posted().empty());  // a stop is not announced
  // What ran is said as a part, not as the whole.
  EXPECT_EQ(views_.console.find(text("SUMMARY")), std::string::npos) << views_.console;
  EXPECT_EQ(views_.console.find(text("SCAN_CLEAN")), std::string::npos);
  EXPECT_NE(views_.console.find(strings::format("OUTCOME_STOPPED", {1, 0})), std::string::npos) << views_.console;
  EXPECT_FALSE(controller_->utils().paused());
  EXPECT_FALSE(controller_->draggedFiles().has_value());
}

TEST_F(ScanFlowTest, AnEngineThatDiesMidScanIsACrashAndKeepsWhatItFound) {
  startUpWithClamscan();
  test::TestEngine::writeInfectedFile(dir_ / "found.bin");
  // The real engine scans, and then its process is killed before it can exit.
  const std::string engine = engine_->prefix() + "/bin/clamscan";
  ASSERT_EQ(::rename(engine.c_str(), (engine + ".real").c_str()), 0);
  // No exec here: the shell has to outlive the engine to kill itself afterwards. The detection has
  // been printed by then, and SIGKILL leaves no chance for an orderly exit.
  engineThatRuns("'" + engine + ".real' \"$@\"\nkill -KILL $$\n");
  scan({dir_ / "found.bin"});
  // The number is that of the signal, 9 for SIGKILL.
  EXPECT_EQ(views_.status(), strings::format("SCAN_CRASHED", {9}));
  // The crash does not throw away the detection that came before it.
  EXPECT_EQ(controller_->infected().list().size(), 1u);
  ASSERT_FALSE(notifications_.posted().empty());
  EXPECT_EQ(notifications_.posted().back().message.find(strings::format("SCAN_CRASHED", {9})), 0u);
}

TEST_F(ScanFlowTest, AScanThatCannotRunSaysSoAndEnds) {
  startUpWithClamscan();
  // Broken only after start-up, which needs a working engine. The content is no program and the
  // mode 0644 below removes the right to run it, so the launch itself fails.
  engine_->replaceProgram("bin/clamscan", "not a program");
  ::chmod((engine_->prefix() + "/bin/clamscan").c_str(), 0644);
  writeFile(dir_ / "clean.txt", "nothing\n");
  controller_->openFiles({dir_ / "clean.txt"});
  ASSERT_TRUE(runUntil([&] { return views_.status() == text("SCAN_NOT_DONE"); }));
  // Both checks end at the colon, because the reason that follows depends on the system.
  EXPECT_NE(views_.console.find("Scanner: Caught EngineDidNotStart: "), std::string::npos) << views_.console;
  EXPECT_NE(views_.console.find("ClamAV could not be started: "), std::string::npos) << views_.console;
  EXPECT_EQ(views_.console.find(text("SCAN_CLEAN")), std::string::npos);
  // A failed launch has to clear the same state as a normal end, or the next scan could not begin.
  EXPECT_FALSE(controller_->utils().scanning());
  EXPECT_FALSE(controller_->draggedFiles().has_value());
}

TEST_F(ScanFlowTest, AltHeldUpdatesFirstAndTheScanFollowsTheUpdate) {
  startUp();
  engine_->replaceProgram("bin/freshclam", "#!/bin/sh\nexit 0\n");
  test::makeFolder(dir_ / "target");
  writeFile(dir_ / "target/clean.txt", "nothing\n");
  controller_->sources().addFilesToSourceListFromArray({dir_ / "target"});
  controller_->sources().selectionChanged({controller_->sources().count() - 1});
  // The true stands for the Alt key held down. The update comes first, so right after this call
  // the wish to scan is only remembered and no scan is starting.
  controller_->startScan(app::CommandSender{true});
  EXPECT_TRUE(controller_->startup().scanImmediatelyAfterDefsUpdate());
  EXPECT_FALSE(controller_->scanStarting());
  ASSERT_TRUE(runUntil([&] { return controller_->utils().updating(); }));

  // No scan has run before, so there is no old end text that this wait could take for the new one.
  ASSERT_TRUE(scanEnded());  // after the update and the engine check that follows it
  EXPECT_EQ(controller_->scan().pathsToScan(), std::vector<std::string>{dir_ / "target"});
  // The wish is used up by this scan; left set, it would start another after the next update.
  EXPECT_FALSE(controller_->startup().scanImmediatelyAfterDefsUpdate());
  EXPECT_EQ(views_.status(), text("SCAN_COMPLETE"));
}

}  // namespace

namespace {

TEST_F(ScanFlowTest, AStopBeforeTheEngineStartedStillStopsAndNothingElseStartsMeanwhile) {
  startUp();
  engineThatRuns("echo \"Scanning $0\"\nexec sleep 60\n");
  writeFile(dir_ / "clean.txt", "nothing\n");
  controller_->openFiles({dir_ / "clean.txt"});
  // The event loop has not run since openFiles(), so the engine has had no chance to report, yet
  // the scan already counts as active. That is what keeps a second one from starting in the
  // meantime.
  EXPECT_TRUE(controller_->scan().scanActive());
  EXPECT_TRUE(controller_->commandContext().scanning);  // Start Scan is disabled from the first moment
  // The stop arrives before there is a running engine to end, so the request has to be kept and
  // applied once the start gets that far.
  controller_->stopProcess();
  ASSERT_TRUE(runUntil([&] { return !controller_->scan().scanActive(); }, std::chrono::seconds(20)));
  EXPECT_EQ(views_.status(), text("SCAN_STOPPED"));
  EXPECT_TRUE(notifications_.posted().empty());
  EXPECT_FALSE(controller_->draggedFiles().has_value());
}

}  // namespace
