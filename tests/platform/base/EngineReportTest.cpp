/*
 * Runs the fixture's clamscan, feeds its output line by line into an EngineReport and checks the
 * verdict, counts and problem text drawn from it. The engine tests go through one helper, which
 * starts the child, signals it if asked, drains both streams and then asks for the outcome
 * together with the exit status. The later tests start no process: they hand lines and a status
 * straight to a report, or turn verdict names back into verdicts.
 */
#include "platform/base/EngineReport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/StringTable.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

namespace korvane {
namespace {

using outcome::EngineReport;
using outcome::ScanOutcome;
using outcome::Verdict;

// StopAsked and KilledByOthers both signal the child from here, but only StopAsked also sets
// stopRequested, so a signal without that flag stands for one that Korvane did not send.
enum class Ending { Itself, StopAsked, KilledByOthers };

// Runs the fixture's clamscan with args, everything it prints going into a
// report; a run to be ended waits on a file list nobody writes to, so it can
// only end by the signal.
ScanOutcome scan(const test::TestEngine& engine, std::vector<std::string> args, EngineReport::Options options = {},
                 Ending ending = Ending::Itself, bool unprivileged = false) {
  EngineReport report(std::move(options));
  std::string program = engine.prefix() + "/bin/clamscan";
  // Root may read files whatever their mode, so as root nothing would count as unreadable; a run
  // that already has an ordinary user's rights is left as it is.
  if (unprivileged && geteuid() == 0) {
    // Must come before program is replaced: setpriv takes its own options first, then clamscan's
    // path, then clamscan's arguments.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  process::ChildProcess child;
  EXPECT_EQ(child.start(program, args), std::nullopt);
  // The signal goes out before any output is read and may arrive while the engine is still
  // starting, which is harmless because the run cannot have finished by then.
  if (ending == Ending::StopAsked) child.terminate();
  if (ending == Ending::KilledByOthers) child.kill();
  // One buffer for each stream, so that half a line from one is not joined to text from the other.
  process::LineBuffer out, err;
  const auto onOut = [&](std::string_view line) { report.addOutputLine(line); };
  const auto onErr = [&](std::string_view line) { report.addErrorLine(line); };
  process::ExitStatus status = child.waitForExit([&](std::string_view chunk) { out.append(chunk, onOut); },
                                                 [&](std::string_view chunk) { err.append(chunk, onErr); });
  // finish() gets the same callbacks and can still add lines, so both calls have to come before
  // outcome().
  out.finish(onOut);
  err.finish(onErr);
  // Overwrites the flag with what the test asked for, since the report judges the run from this
  // status.
  status.stopRequested = ending == Ending::StopAsked;
  return report.outcome(status);
}

// The expected counts come from this tree: two plain files in home, one plain and one infected
// file in sick. The FIFO named list blocks whoever opens it for reading until a writer comes.
class EngineReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strings::setProgramTable("");  // the shipped texts, whatever an earlier test loaded
    // The run as user 65534 needs search permission here to reach anything below.
    chmod(dir.path().c_str(), 0755);
    test::makeFolder(dir / "home");
    test::writeFile(dir / "home/a.txt", "plain\n");
    test::writeFile(dir / "home/b.txt", "plain too\n");
    test::makeFolder(dir / "sick");
    test::writeFile(dir / "sick/ok.txt", "plain\n");
    test::TestEngine::writeInfectedFile(dir / "sick/bad.txt");
    mkfifo((dir / "list").c_str(), 0600);
  }
  // Has to be declared before engine, whose initialiser uses it; members are built in order of
  // declaration.
  test::TempDir dir;
  test::TestEngine engine{dir / "engine"};
};

// Takes the real engine through all six verdicts. A missing item alone gives NotScanned, but
// beside a folder that was scanned it gives Incomplete, with the same problem text.
TEST_F(EngineReportTest, EachOutcomeOfTheRealEngine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Options the report is told were added as extras; the same string also stands in args, and
    // the expected problem names it.
    std::vector<std::string> extra;
    Verdict verdict;
    std::uint64_t files, infected, unscanned;
    std::string problem;
    Ending ending = Ending::Itself;
  };
  const std::string home = dir / "home", sick = dir / "sick", missing = dir / "no/such";
  const std::vector<Case> cases = {
      {"clean", {"-r", home}, {}, Verdict::Clean, 2, 0, 0, ""},
      {"infected", {"-r", sick}, {}, Verdict::Infected, 2, 1, 0, ""},
      {"missing item", {"-r", missing}, {}, Verdict::NotScanned, 0, 0, 1, missing + " does not exist."},
      {"missing beside scanned", {"-r", home, missing}, {}, Verdict::Incomplete, 2, 0, 1, missing + " does not exist."},
      {"refused extra option",
       {"-r", "--max-filesize=20MB", home},
       {"--max-filesize=20MB"},
       Verdict::NotScanned,
       0,
       0,
       0,
       "ClamAV refused the extra option --max-filesize=20MB."},
      {"unknown option",
       {"-r", "--no-such-option", home},
       {"--no-such-option"},
       Verdict::NotScanned,
       0,
       0,
       0,
       "ClamAV refused the extra option --no-such-option."},
      {"stopped", {"--file-list=" + (dir / "list")}, {}, Verdict::Stopped, 0, 0, 0, "", Ending::StopAsked},
      {"crashed",
       {"--file-list=" + (dir / "list")},
       {},
       Verdict::Crashed,
       0,
       0,
       0,
       "ClamAV was ended by signal 9 (Killed), which Korvane did not send.",
       Ending::KilledByOthers},
  };
  for (const Case& c : cases) {
    EngineReport::Options options;
    options.extraOptions = c.extra;
    const ScanOutcome got = scan(engine, c.args, options, c.ending);
    EXPECT_EQ(got.verdict, c.verdict) << c.name << ": " << outcome::verdictName(got.verdict) << " " << got.problem;
    EXPECT_EQ(got.scannedFiles, c.files) << c.name;
    EXPECT_EQ(got.infectedFiles, c.infected) << c.name;
    EXPECT_EQ(got.unscannedItems, c.unscanned) << c.name;
    EXPECT_EQ(got.problem, c.problem) << c.name;
  }
}

// The problem is a plain sentence for the user, while engineErrors keeps the engine's own words;
// both are checked.
TEST_F(EngineReportTest, DefinitionsGoneIsNotScannedWithTheEnginesError) {
  unlink((engine.databaseFolder() + "/korvane-test.ndb").c_str());
  const ScanOutcome got = scan(engine, {"-r", dir / "home"});
  EXPECT_EQ(got.verdict, Verdict::NotScanned);
  EXPECT_EQ(got.problem, "ClamAV found no virus definitions to scan with.");
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(got.engineErrors.empty());
  EXPECT_NE(got.engineErrors.front().find("No supported database files"), std::string::npos);
}

// The two unscanned items are locked.txt and the folder shut, which counts once as a whole; the
// two scanned ones are a.txt and b.txt.
TEST_F(EngineReportTest, UnreadableFilesMakeItIncompleteWithTheirCount) {
  test::writeFile(dir / "home/locked.txt", "secret\n", 0000);
  test::makeFolder(dir / "home/shut");
  chmod((dir / "home/shut").c_str(), 0000);
  // Together with the engine's prefix below, home must stay open to user 65534, or more than the
  // two locked items would fail.
  chmod((dir / "home").c_str(), 0755);
  chmod(engine.prefix().c_str(), 0755);
  // With -i clamscan prints no line for a clean file, yet the counts must come out the same.
  for (const char* args : {"-r", "-ri"}) {
    const ScanOutcome got = scan(engine, {args, dir / "home"}, {}, Ending::Itself, true);
    EXPECT_EQ(got.verdict, Verdict::Incomplete) << args << " " << got.problem;
    EXPECT_EQ(got.unscannedItems, 2u) << args;
    EXPECT_EQ(got.scannedFiles, 2u) << args;
  }
  // A find outranks unreadable items: the verdict turns from Incomplete to Infected, and the count
  // of two stays.
  test::TestEngine::writeInfectedFile(dir / "home/bad.txt");
  const ScanOutcome infected = scan(engine, {"-r", dir / "home"}, {}, Ending::Itself, true);
  EXPECT_EQ(infected.verdict, Verdict::Infected);
  EXPECT_EQ(infected.unscannedItems, 2u);
  // Without this a user other than root could not list the folder, which removing the tree
  // requires.
  chmod((dir / "home/shut").c_str(), 0755);
}

// A file name may contain newlines, so one name can spread over several output lines and imitate
// the engine. A clean verdict also needs a sign that something was scanned: status 0 with no
// output is NotScanned, and status 57 is Incomplete despite its OK line.
TEST(EngineReport, NamesCannotTurnARunClean) {
  struct Case {
    const char* name;
    std::vector<std::string> out;
    int status;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      // A name ending in a whole fake summary, then the engine's own ": OK".
      {"fake summary in a name",
       {"/h/x", "----------- SCAN SUMMARY -----------", "Scanned files: 9", "Infected files: 0", "End Date: 1: OK"},
       0,
       Verdict::Clean},
      // The engine said it found something; a summary saying nothing does not hide it.
      {"status 1 beats the summary",
       {"----------- SCAN SUMMARY -----------", "Scanned files: 3", "Infected files: 0"},
       1,
       Verdict::Infected},
      {"nothing at all", {}, 0, Verdict::NotScanned},
      {"unknown status", {"/h/a: OK"}, 57, Verdict::Incomplete},
  };
  for (const Case& c : cases) {
    EngineReport report;
    for (const std::string& line : c.out) report.addOutputLine(line);
    process::ExitStatus status;
    status.code = c.status;
    const ScanOutcome got = report.outcome(status);
    EXPECT_EQ(got.verdict, c.verdict) << c.name;
  }
  // Only the line ending in \": OK\" counts, so the result is 1 scanned file and not the 9 claimed
  // inside the name. The outcome is asked for twice, so asking must not use up the report.
  EngineReport fake;
  for (const char* line : {"/h/x", "----------- SCAN SUMMARY -----------", "Scanned files: 9", "End Date: 1: OK"})
    fake.addOutputLine(line);
  EXPECT_EQ(fake.outcome({}).scannedFiles, 1u);
  EXPECT_FALSE(fake.outcome({}).countsFromSummary);
}

// Each verdict's name must lead back to the same verdict, and an unknown name gives nullopt
// instead of some default.
TEST(EngineReport, OutcomeNamesReadBack) {
  for (Verdict v : {Verdict::Clean, Verdict::Infected, Verdict::Incomplete, Verdict::NotScanned, Verdict::Stopped,
                    Verdict::Crashed}) {
    EXPECT_EQ(outcome::verdictNamed(outcome::verdictName(v)), v);
  }
  EXPECT_EQ(outcome::verdictNamed("fine"), std::nullopt);
}

}  // namespace
}  // namespace korvane
