// The whole runner in scan mode, as a child process, with the real clamscan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/plist/PathValue.h"
#include "runner/ScheduleRunner.h"
#include "tests/runner/RunnerProgramFixture.h"
#include "tests/support/TestEngine.h"

namespace korvane::runner::test {
namespace {

using ::korvane::test::exists;
using ::korvane::test::makeFolder;
using ::korvane::test::readFile;
using ::korvane::test::TestEngine;
using ::korvane::test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The dashes are literal characters in a regular expression too, so the same string serves in the
// patterns below and in plain find and rfind calls. It is 82 characters long: two newlines, 79
// dashes and one newline.
const std::string kRule = "\n\n" + std::string(79, '-') + "\n";

// Each test sets up folders and shared preferences, runs the runner as a child, then reads back
// what it left: preference keys, the scan log, logged lines and the fake opener's calls. Nothing
// is called in-process, so these traces and the exit status are the only evidence.
class TickrunScan : public RunnerProgramFixture {
 protected:
  // The engine member is built before this body runs, so its prefix can go straight into the
  // preferences. Tests that need another PathToClamav overwrite it.
  TickrunScan() : engine(dir / "engine") { setShared({{"PathToClamav", engine.prefix()}}); }

  // A folder holding one detectable file (or none).
  std::string folder(const std::string& name, bool infected) {
    const std::string path = dir / name;
    makeFolder(path);
    // Written in infected folders as well, so such a folder holds two files. The clamd test's
    // count of scanned files depends on this.
    writeFile(path + "/clean.txt", "nothing here\n");
    if (infected) TestEngine::writeInfectedFile(path + "/infected.txt");
    return path;
  }

  // Has three outcomes: true, false, and nullopt when the key is missing or holds something other
  // than a boolean. A check against false therefore fails if no result was recorded at all.
  std::optional<bool> found() const {
    auto value = readShared(ScheduleRunner::kFoundMalwareKey);
    if (!value || !value->is<bool>()) return std::nullopt;
    return *value->get<bool>();
  }

  TestEngine engine;
};

// The infected folder comes first and the clean one last, so the true result also shows that a
// later clean path does not overwrite an earlier detection.
TEST_F(TickrunScan, RealEngineFindsTheTestFileAndTheHeaderIsExact) {
  const std::string infected = folder("infected", true);
  const std::string clean = folder("clean", false);
  schedule({infected, clean});
  makeFolder(logsFolder());
  // The log has to exist before the run, because the runner writes a header only into a log that
  // is already there. Without this line the first header would be missing and the count of two
  // below would fail.
  writeFile(scanLog(), "");

  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);

  EXPECT_EQ(found(), true);
  EXPECT_TRUE(isRecentDate(readShared(ScheduleRunner::kLastRanKey)));
  const std::string log = readFile(scanLog());
  // The pattern stops just before the path, so the match length is the offset where the path
  // starts: 82 for the rule, 25 for the date with its zone and 20 for the text, which makes 127.
  const std::regex header("\n\n-{79}\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} Scheduled scan of: ");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(log, first, header)) << log;
  // The log started empty, so the header must be its very first bytes. The next check relies on
  // that when it uses the match length as an offset into the log.
  EXPECT_EQ(first.position(0), 0) << log;
  EXPECT_EQ(log.substr(first.length(0), infected.size()), infected);
  EXPECT_THAT(log, HasSubstr(infected + "/infected.txt: " + TestEngine::kSignatureName + " FOUND"));
  EXPECT_THAT(log, HasSubstr(" Scheduled scan of: " + clean));
  // Counts every header in the log, one for each of the two scheduled paths.
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), header), std::sregex_iterator()), 2);
}

TEST_F(TickrunScan, EngineOutputFollowsTheHeaderDirectly) {
  engine.replaceProgram(
      "bin/clamscan",
      "#!/bin/sh\nfor a in \"$@\"; do case $a in --log=*) printf ENGINE >> \"${a#--log=}\";; esac; done\n");
  schedule({"/a"});
  makeFolder(logsFolder());
  writeFile(scanLog(), "");
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  // regex_match must cover the whole file, so one extra byte anywhere fails the test. "/aENGINE"
  // shows that the runner ends its header right after the path, without a newline.
  const std::regex exact(kRule + "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} Scheduled scan of: /aENGINE");
  EXPECT_TRUE(std::regex_match(readFile(scanLog()), exact)) << readFile(scanLog());
}

TEST_F(TickrunScan, LocaleBuildWritesTheMediumDate) {
  schedule({folder("clean", false)});
  makeFolder(logsFolder());
  writeFile(scanLog(), "");
  // The German locale fixes the expected form, for example 05.03.2024, 14:07:09, with no zone
  // offset. The tickrun-iso program used elsewhere writes 2024-03-05 14:07:09 +0000 instead.
  extraEnvironment = {"LC_ALL=de_DE.UTF-8", "TZ=UTC"};

  ASSERT_EQ(runProgram("tickrun", {"scan"}), 0);

  const std::regex header(kRule + "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d Scheduled scan of: " + dir / "clean");
  EXPECT_TRUE(std::regex_search(readFile(scanLog()), header)) << readFile(scanLog());
  EXPECT_EQ(found(), false);
}

TEST_F(TickrunScan, MissingLogGetsOnlyTheSecondHeader) {
  const std::string first = folder("first", false);
  const std::string second = folder("second", false);
  schedule({first, second});
  // The case depends on there being no log before the first scan: the runner then has nowhere to
  // put the first header and drops it.
  ASSERT_FALSE(exists(logsFolder()));

  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);

  const std::string log = readFile(scanLog());  // the engine created it during the first scan
  EXPECT_THAT(log, HasSubstr(" Scheduled scan of: " + second));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(" Scheduled scan of: " + first)));
  // Equal first and last positions mean a single rule. They would also be equal if there were
  // none, which the check for the second header rules out.
  EXPECT_EQ(log.find(kRule), log.rfind(kRule));
}

// Each outcome of the real engine, as the runner records it: the time and
// "Did Schedule Find Malware" only for a run that looked at the files (or
// found something), the outcome and the unscanned count always.
TEST_F(TickrunScan, EachOutcomeOfTheEngineIsRecorded) {
  // When the tests run as root, the scanner runs as user 65534, who must be able to pass through
  // these two folders to reach both the program and the files.
  chmod(dir.path().c_str(), 0755);
  chmod(engine.prefix().c_str(), 0755);
  const std::string clean = folder("clean", false), sick = folder("sick", true);
  const std::string locked = folder("locked", false);
  // This file and the shut folder below are the two items counted as unscanned. The readable
  // clean.txt beside them makes the outcome "incomplete" rather than "not scanned".
  writeFile(locked + "/secret.txt", "secret\n", 0000);
  makeFolder(locked + "/shut");
  chmod((locked + "/shut").c_str(), 0000);
  const std::string scanner = engine.prefix() + "/bin/clamscan";
  // The real scanner stays next to its old name, so the wrapper scripts put in its place can still
  // call it.
  ASSERT_EQ(rename(scanner.c_str(), (scanner + ".real").c_str()), 0);
  // Debian's clamscan as a user who cannot read everything, as every home holding a root-owned file has.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // exec replaces the shell, so the runner sees clamscan's own exit status. Root ignores
  // permission bits and would read the locked items, hence the change of user.
  const std::string real = "#!/bin/sh\nexec " + asUser + "'" + scanner + ".real' \"$@\"\n";
  // No exec here: the shell must outlive the scan to kill itself. The real scan finishes first,
  // yet the runner gets a signal instead of an exit status and must not trust the result.
  const std::string killed = "#!/bin/sh\n'" + scanner + ".real' \"$@\"\nkill -KILL $$\n";
  // That user writes the scan log too.
  for (std::string folder = scanLog(); folder.size() > dir.path().size();) {
    folder = folder.substr(0, folder.rfind('/'));
    makeFolder(folder);
    chmod(folder.c_str(), 0755);
  }
  writeFile(scanLog(), "");
  // The scanner may run as a different user from the one who created the log, so everyone needs
  // write permission.
  chmod(scanLog().c_str(), 0666);
  const plist::Value kOldDate = plist::Date{1000.0};
  struct Case {
    const char* name;
    std::string engine;
    std::vector<std::string> paths;
    std::optional<bool> found;  // none: the old result stays
    std::string outcome;
    std::int64_t unscanned;
  };
  // A detection outranks unreadable items in the outcome, but the count of 2 is still kept. A
  // missing place counts as one unscanned item.
  const std::vector<Case> cases = {
      {"clean", real, {clean}, false, "clean", 0},
      {"infected", real, {sick}, true, "infected", 0},
      {"unreadable items", real, {locked}, false, "incomplete", 2},
      {"unreadable items and a detection", real, {locked, sick}, true, "infected", 2},
      {"a place that does not exist", real, {dir / "Documents"}, std::nullopt, "not scanned", 1},
      {"one of two places missing", real, {clean, dir / "Documents"}, false, "incomplete", 1},
      {"killed by a signal nobody sent", killed, {clean}, std::nullopt, "crashed", 0},
  };
  for (const Case& c : cases) {
    engine.replaceProgram("bin/clamscan", c.engine);
    // Every case starts from a true result and an old date, so a kept result differs from a new
    // one. Where a detection leaves the value true anyway, the recent date is what proves it was
    // recorded.
    setShared({{ScheduleRunner::kFoundMalwareKey, true}, {ScheduleRunner::kLastRanKey, kOldDate}});
    plist::Array entries;
    for (const std::string& path : c.paths) entries.push_back(plist::Dictionary{{"schedulePaths", path}});
    setShared({{"ScheduledScans", plist::Value(entries)}});
    ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0) << c.name;
    if (c.found) {
      EXPECT_EQ(found(), *c.found) << c.name;
      EXPECT_TRUE(isRecentDate(readShared(ScheduleRunner::kLastRanKey))) << c.name;
    } else {
      EXPECT_EQ(found(), true) << c.name;
      EXPECT_EQ(readShared(ScheduleRunner::kLastRanKey), kOldDate) << c.name;
    }
    EXPECT_EQ(readShared(ScheduleRunner::kOutcomeKey), plist::Value(c.outcome))
        << c.name << ": " << ::testing::PrintToString(logLines());
    EXPECT_EQ(readShared(ScheduleRunner::kUnscannedKey), plist::Value(c.unscanned)) << c.name;
  }
  // A folder with mode 0000 cannot be listed by an ordinary user, so its permissions are restored
  // for whatever removes the tree.
  chmod((locked + "/shut").c_str(), 0755);
}

TEST_F(TickrunScan, OddPathsReachTheEngineWhole) {
  // Each folder holds a detectable file, so a found result shows the engine
  // scanned exactly that folder. "-d..." would be read as an option without
  // the "./" the runner puts in front of it.
  for (const char* name : {"-dash", "with space", "quote\"'s", "line\nbreak", "--log=elsewhere"}) {
    const std::string path = dir / "work" + "/" + name;
    makeFolder(path);
    TestEngine::writeInfectedFile(path + "/infected.txt");
    // Clears the result left by the previous name, whose true would otherwise satisfy the check
    // for this one.
    setShared({{ScheduleRunner::kFoundMalwareKey, std::nullopt}});
    schedule({name});  // relative: the runner's working folder is dir/work
    ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
    EXPECT_EQ(found(), true) << name;
  }
  // Had the last name been taken as an option, the engine would have written its log to this file
  // in the working folder.
  EXPECT_FALSE(exists(dir / "work/elsewhere"));
}

TEST_F(TickrunScan, MissingEngineDoesNothingAtAll) {
  // The three values are no setting at all, a folder that does not exist, and an array where a
  // string belongs.
  for (const std::optional<plist::Value>& engineValue :
       {std::optional<plist::Value>(), std::optional<plist::Value>(dir / "nowhere"),
        std::optional<plist::Value>(plist::Array{plist::Value(engine.prefix())})}) {
    setShared({{"PathToClamav", engineValue}, {"AutoOpenScanLog", true}});
    schedule({folder("clean", false)});
    installFakeOpener(0);
    // Comparing the whole preferences file catches a write to any key, not just the ones the tests
    // know.
    const std::string before = readFile(sharedDomainFile());
    // The empty list is a wrong argument count, which is logged when an engine is present. Here it
    // must leave no line either.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"scan"}, {"update"}, {}}) {
      EXPECT_EQ(runProgram("tickrun-iso", args), 0);
    }
    EXPECT_EQ(readFile(sharedDomainFile()), before);
  }
  EXPECT_FALSE(exists(dir / "syslog.txt"));
  EXPECT_FALSE(exists(logsFolder()));
  EXPECT_EQ(fakeOpenerCalls(), "");
}

TEST_F(TickrunScan, WrongArgumentCountIsLogged) {
  schedule({folder("clean", false)});
  EXPECT_EQ(runProgram("tickrun-iso", {}), 0);
  EXPECT_EQ(runProgram("tickrun", {"scan", "now"}), 0);
  // Demands exactly two lines, one for too few arguments and one for too many.
  EXPECT_THAT(logLines(), ElementsAre(ScheduleRunner::kWrongArgumentsLine, ScheduleRunner::kWrongArgumentsLine));
  EXPECT_EQ(readShared(ScheduleRunner::kLastRanKey), std::nullopt);
  EXPECT_FALSE(exists(scanLog()));
}

TEST_F(TickrunScan, AutoOpenHandsTheLogToTheDesktop) {
  schedule({folder("clean", false)});
  setShared({{"AutoOpenScanLog", true}});
  installFakeOpener(0);
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  // The exact comparison also rules out a second call or an additional argument.
  EXPECT_EQ(fakeOpenerCalls(), scanLog() + "\n");
}

TEST_F(TickrunScan, EnabledEmptyExclusionsStillScan) {
  // What the exclusion list's add button makes: enabled, with no pattern yet.
  setShared({{"ExcludePatterns",
              plist::Value(plist::Array{
                  plist::Dictionary{{"excludePattern", ""}, {"excludeEnabled", true}, {"excludeRegEx", false}},
                  plist::Dictionary{{"excludePattern", ""}, {"excludeEnabled", true}, {"excludeRegEx", true}},
                  plist::Dictionary{{"excludePattern", "~~"}, {"excludeEnabled", true}, {"excludeRegEx", false}}})}});
  schedule({folder("infected", true)});
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  // An empty regular expression matches every path, so handing one to the engine would have
  // excluded the infected file.
  EXPECT_EQ(found(), true);
}

TEST_F(TickrunScan, ScansTheEngineCouldNotDoKeepTheLastResult) {
  // No definitions: clamscan ends with status 2 for every path.
  ::korvane::test::removeTree(engine.databaseFolder() + "/korvane-test.ndb");
  const plist::Value kOldDate = plist::Date{1000.0};
  setShared({{ScheduleRunner::kFoundMalwareKey, true}, {ScheduleRunner::kLastRanKey, kOldDate}});
  schedule({folder("clean", false), folder("other", false)});

  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);

  EXPECT_EQ(found(), true);
  EXPECT_EQ(readShared(ScheduleRunner::kLastRanKey), kOldDate);
  // The outcome is written even though the result and its date stay as they were.
  EXPECT_EQ(readShared(ScheduleRunner::kOutcomeKey), plist::Value("not scanned"));
  EXPECT_THAT(logLines(), ::testing::Contains("Scheduled scan of " + dir / "clean" +
                                              ": ClamAV found no virus definitions to scan with."));
  EXPECT_THAT(logLines(),
              ::testing::Contains("The scheduled scan did not run its course; the last scan result is kept"));
}

TEST_F(TickrunScan, AnOpenerThatStaysDoesNotHoldTheJob) {
  // The runner's orphans come to this process, which ends and reaps them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string pidFile = fakeBin() + "/opener.pid";
  // The shell writes its process id before exec, and exec keeps that id, so the file names the
  // sleeping process itself.
  writeFile(fakeBin() + "/xdg-open", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n", 0755);
  schedule({folder("clean", false)});
  setShared({{"AutoOpenScanLog", true}});

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  const auto took = std::chrono::steady_clock::now() - started;

  const pid_t opener = static_cast<pid_t>(std::stol(readFile(pidFile)));
  EXPECT_EQ(getsid(opener), opener);  // a session of its own
  char target[64] = {};
  // readlink adds no terminator. The zero-filled array and the byte held back keep the target a
  // valid C string.
  ASSERT_GT(readlink(("/proc/" + std::to_string(opener) + "/fd/1").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");  // holds no pipe of the job's
  kill(opener, SIGKILL);
  // waitpid works only on children, so this succeeds because the subreaper setting passed the
  // orphan to this process.
  EXPECT_EQ(waitpid(opener, nullptr, 0), opener);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  // The opener sleeps for 600 seconds, so a runner that waited for it would go far past this
  // limit.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(found(), false);
}

TEST_F(TickrunScan, AnOpenerThatRefusesIsSaid) {
  schedule({folder("clean", false)});
  setShared({{"AutoOpenScanLog", true}});
  // The opener's status 4 must show up in the logged line while the runner itself still ends with
  // 0.
  installFakeOpener(4);
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(fakeOpenerCalls(), scanLog() + "\n");
  EXPECT_THAT(logLines(), ::testing::Contains("file " + scanLog() + " refused to open (xdg-open ended with status 4)"));
}

TEST_F(TickrunScan, ScannerThatCannotStartRecordsNothing) {
  engine.replaceProgram("bin/clamscan", "#!/bin/sh\nexit 1\n");
  // Without any execute bit the program cannot be started, even by root, so the script's own exit
  // status never comes into play.
  chmod((engine.prefix() + "/bin/clamscan").c_str(), 0644);
  schedule({folder("infected", true)});
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(readShared(ScheduleRunner::kFoundMalwareKey), std::nullopt);
  EXPECT_EQ(readShared(ScheduleRunner::kLastRanKey), std::nullopt);
  EXPECT_EQ(readShared(ScheduleRunner::kOutcomeKey), plist::Value("not scanned"));
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("Could not start " + engine.prefix() + "/bin/clamscan: "));
}

TEST_F(TickrunScan, WrongTypesNeverCrashTheRunner) {
  setShared({{"ScheduledScans", plist::Value(42)},
             {"ExcludePatterns", plist::Value("jpg$")},
             {"ScanEmail", plist::Value(plist::Array{})},
             {"AutoOpenScanLog", plist::Value("yes")}});
  installFakeOpener(0);
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(found(), std::nullopt);  // no list: nothing scanned, nothing said about the files
  EXPECT_EQ(readShared(ScheduleRunner::kOutcomeKey), plist::Value("not scanned"));
  // The text "yes" is not a boolean, so it does not switch automatic opening on.
  EXPECT_EQ(fakeOpenerCalls(), "");

  // Only the last entry is usable. The bare string and the numeric path before it must be skipped
  // without losing the good one.
  setShared(
      {{"ScheduledScans",
        plist::Value(plist::Array{plist::Value(dir / "infected"), plist::Dictionary{{"schedulePaths", 3}},
                                  plist::Dictionary{{"schedulePaths", dir / "infected"}}})},
       {"ExcludePatterns", plist::Value(plist::Array{plist::Value(1), plist::Dictionary{{"excludeEnabled", true}}})}});
  folder("infected", true);
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(found(), true);
}

TEST_F(TickrunScan, NamesThatAreNotUtf8AreScannedAndExcludedWhole) {
  // Latin-1 names from an old drive, stored as data, since XML text cannot hold them.
  const std::string work = dir / "work\xE9";
  makeFolder(work);
  for (const char* name : {"/caf\xE9", "/skip\xFF"}) {
    makeFolder(work + name);
    TestEngine::writeInfectedFile(work + name + "/infected.txt");
  }
  setShared(
      {{"ScheduledScans", plist::Value(plist::Array{plist::Dictionary{{"schedulePaths", plist::pathValue(work)}}})},
       {"ExcludePatterns",
        plist::Value(plist::Array{plist::Dictionary{{"excludePattern", plist::pathValue(work + "/skip\xFF")},
                                                    {"excludeEnabled", true},
                                                    {"excludeRegEx", false}}})}});
  // Makes sure the value survived storage, so that a later failure points to the runner and not to
  // the setup.
  ASSERT_TRUE(readShared("ScheduledScans"));
  makeFolder(logsFolder());
  writeFile(scanLog(), "");
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(found(), true);
  const std::string log = readFile(scanLog());
  EXPECT_THAT(log, HasSubstr(" Scheduled scan of: " + work));
  EXPECT_THAT(log, HasSubstr(work + "/caf\xE9/infected.txt: " + TestEngine::kSignatureName + " FOUND"));
  EXPECT_THAT(log, Not(HasSubstr("skip\xFF/infected.txt")));
}

TEST_F(TickrunScan, DamagedPreferencesFileStopsQuietly) {
  // The text breaks off inside the dictionary and replaces the engine path set by the constructor,
  // so the runner has no readable preferences at all.
  writeFile(sharedDomainFile(), "<?xml version=\"1.0\"?><plist><dict><key>PathToClamav</key>");
  EXPECT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_FALSE(exists(scanLog()));
  EXPECT_EQ(readShared(ScheduleRunner::kLastRanKey), std::nullopt);
}

TEST_F(TickrunScan, ARunningClamdScansOverEveryCoreInsteadOfClamscan) {
  ASSERT_TRUE(engine.startClamd());
  // clamscan would fail: the detection can only have come through the daemon.
  engine.replaceProgram("bin/clamscan", "#!/bin/sh\nexit 2\n");
  setShared({{"ScanEmail", plist::Value(true)}});
  const std::string infected = folder("infected", true);
  makeFolder(infected + "/skipped");
  TestEngine::writeInfectedFile(infected + "/skipped/also.txt");
  // This entry has no excludeRegEx key and names only the folder, not its full path, yet it must
  // still apply.
  setShared({{"ExcludePatterns",
              plist::Value(plist::Array{plist::Dictionary{{"excludeEnabled", true}, {"excludePattern", "skipped"}}})}});
  schedule({infected});
  makeFolder(logsFolder());
  writeFile(scanLog(), "");
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(found(), true);
  EXPECT_EQ(readShared(ScheduleRunner::kOutcomeKey), plist::Value("infected"));
  const std::string log = readFile(scanLog());
  EXPECT_THAT(log, HasSubstr(infected + "/infected.txt: " + TestEngine::kSignatureName + " FOUND"));
  EXPECT_THAT(log, HasSubstr(infected + "/skipped: Excluded"));
  EXPECT_THAT(log, Not(HasSubstr("also.txt")));
  // The two are clean.txt and infected.txt; the file in the excluded folder is not counted.
  EXPECT_THAT(log, HasSubstr("Scanned files: 2\n"));
}

TEST_F(TickrunScan, WithTheCoresPreferenceOffARunningClamdIsLeftAlone) {
  ASSERT_TRUE(engine.startClamd());
  // ScanEmail is the same as in the previous test, where the daemon did the scan, so the cores
  // preference is what makes the difference here.
  setShared({{"ScanEmail", plist::Value(true)}, {"UseAllProcessorCores", plist::Value(false)}});
  schedule({folder("infected", true)});
  makeFolder(logsFolder());
  writeFile(scanLog(), "");
  ASSERT_EQ(runProgram("tickrun-iso", {"scan"}), 0);
  EXPECT_EQ(found(), true);
  EXPECT_THAT(readFile(scanLog()), HasSubstr("Known viruses: "));  // clamscan's own summary
}

}  // namespace
}  // namespace korvane::runner::test
