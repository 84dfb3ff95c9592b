// Scans through a real clamd the test starts: the same detections and
// counts as clamscan, names that cannot be misread, pause, stop, and a
// daemon that is not there.
#include "platform/clamd/ParallelClamdScan.h"
#include "platform/clamd/ClamdConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace korvane;
using clamd::ParallelClamdScan;

namespace {

// The end of a detection line as the scan reports it: with a path in front it reads "path:
// signature FOUND", so the tests can compare whole lines.
const std::string kFound = std::string(": ") + test::TestEngine::kSignatureName + " FOUND";

// Sorts the lines of a scan by kind. The mutex is needed because lines may arrive on another
// thread than the one reading the fields, as in the pause test, where run() has a thread of its
// own.
struct Printed {
  std::mutex mutex;
  std::condition_variable changed;
  // A multiset, so that a detection reported twice stays visible: its size would then exceed that
  // of the set of expected lines.
  std::multiset<std::string> found;
  std::set<std::string> scanning;
  std::vector<std::string> summary;
  std::vector<std::string> problems;
  bool sawNote = false;

  ParallelClamdScan::LineHandler handler() {
    return [this](ParallelClamdScan::Line kind, std::string_view line) {
      std::lock_guard lock(mutex);
      using Line = ParallelClamdScan::Line;
      if (kind == Line::Found) found.emplace(line);
      // Drops the nine characters before the path, so the set holds bare paths. A line shorter
      // than nine characters would make substr() throw.
      if (kind == Line::Scanning) scanning.emplace(line.substr(9));
      if (kind == Line::Summary) summary.emplace_back(line);
      if (kind == Line::Problem || kind == Line::Warning) problems.emplace_back(line);
      if (kind == Line::Note) sawNote = true;
      changed.notify_all();
    };
  }
  template <typename Predicate>
  bool waitFor(Predicate predicate) {
    // wait_for() gives the mutex up while it sleeps, so the handler can add lines, and holds it
    // while the predicate runs; a predicate must therefore not lock it again. After two minutes
    // the result is whatever the predicate says then, so a hang becomes a failed check.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(2), predicate);
  }
};

class ParallelClamdScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.startClamd()); }

  ParallelClamdScan::Settings settings(std::vector<std::string> items, unsigned sessions = 4) {
    ParallelClamdScan::Settings s;
    s.socketPath = engine_.socketPath();
    s.items = std::move(items);
    s.sessions = sessions;
    s.engineVersion = "1.4.6";
    return s;
  }

  test::TempDir dir_;
  // Declared after dir_ because it lives in a folder of it: it is built later and destroyed
  // earlier, while that folder still exists.
  test::TestEngine engine_{dir_ / "engine"};
};

bool summaryHas(const std::vector<std::string>& summary, const std::string& line) {
  return std::find(summary.begin(), summary.end(), line) != summary.end();
}

}  // namespace

TEST_F(ParallelClamdScanTest, EveryFileIsScannedOnceAndEachDetectionNamesItsOwnPath) {
  const std::string root = dir_ / "tree";
  std::set<std::string> infected;
  for (int folder = 0; folder < 8; ++folder) {
    const std::string sub = root + "/f" + std::to_string(folder);
    test::makeFolder(sub);
    for (int file = 0; file < 40; ++file) test::writeFile(sub + "/clean" + std::to_string(file), "plain text\n");
    test::TestEngine::writeInfectedFile(sub + "/bad");
    infected.insert(sub + "/bad" + kFound);
  }
  // Names that read like other lines of a scan: only the file they name is reported.
  for (const char* name : {"/x: OK\ny", "/clean\n: Fake FOUND", "/-rf", "/\xfe\xff"}) {
    test::writeFile(root + name, "plain\n");
  }
  // An infected file whose name holds both ": OK" and a line break: it must come back as one
  // detection with its name whole.
  test::TestEngine::writeInfectedFile(root + "/looks: OK\nlike two");
  infected.insert(root + "/looks: OK\nlike two" + kFound);

  Printed printed;
  ParallelClamdScan scan(settings({root}), printed.handler());
  EXPECT_EQ(scan.run(), 1);
  EXPECT_EQ(std::set<std::string>(printed.found.begin(), printed.found.end()), infected);
  // The comparison above went through a set, which hides repeats; this one catches a detection
  // printed twice.
  EXPECT_EQ(printed.found.size(), infected.size());
  // Each of the 8 folders holds 40 clean files and one infected, 328 in all; the root adds four
  // oddly named files and one infected, which makes 333.
  EXPECT_EQ(printed.scanning.size(), 8u * 41 + 5);
  const auto tally = scan.tally();
  EXPECT_EQ(tally.files, 8u * 41 + 5);
  // The eight subfolders and the root itself.
  EXPECT_EQ(tally.folders, 9u);
  EXPECT_EQ(tally.infected, infected.size());
  EXPECT_EQ(tally.errors, 0u);
  EXPECT_FALSE(scan.failure());
  EXPECT_TRUE(summaryHas(printed.summary, "Scanned files: 333")) << ::testing::PrintToString(printed.summary);
  EXPECT_TRUE(summaryHas(printed.summary, "Infected files: 9"));
  EXPECT_TRUE(summaryHas(printed.summary, "Scanned directories: 9"));
}

TEST_F(ParallelClamdScanTest, AMissingItemIsAnErrorAndTheRestIsScanned) {
  const std::string clean = dir_ / "clean.txt";
  test::writeFile(clean, "plain\n");
  Printed printed;
  ParallelClamdScan scan(settings({dir_ / "missing", clean}), printed.handler());
  // An item that cannot be read decides the status, 2 as with clamscan, even though the other file
  // was scanned and is clean.
  EXPECT_EQ(scan.run(), 2);
  EXPECT_EQ(printed.scanning, std::set<std::string>{clean});
  // One missing item gives two lines here, problems and warnings together, while the summary still
  // counts a single error.
  ASSERT_EQ(printed.problems.size(), 2u) << ::testing::PrintToString(printed.problems);
  EXPECT_EQ(printed.problems[0], dir_ / "missing: No such file or directory");
  EXPECT_TRUE(summaryHas(printed.summary, "Total errors: 1"));
}

TEST_F(ParallelClamdScanTest, APausedScanHandsOutNothingUntilItContinues) {
  const std::string root = dir_ / "tree";
  test::makeFolder(root);
  for (int i = 0; i < 20; ++i) test::writeFile(root + "/file" + std::to_string(i), "plain\n");
  // The link is there to make the walk emit a note, the sign the test waits for. It is not scanned
  // itself: the count at the end stays at 20.
  ASSERT_EQ(::symlink("file0", (root + "/zz-link").c_str()), 0);
  Printed printed;
  ParallelClamdScan scan(settings({root}), printed.handler());
  // Paused before run() starts, so no session can take a file in between.
  scan.setPaused(true);
  int status = -1;
  std::thread running([&] { status = scan.run(); });
  // The walk has gone through the folder (the link is its note); nothing was scanned.
  EXPECT_TRUE(printed.waitFor([&] { return printed.sawNote; }));
  {
    std::lock_guard lock(printed.mutex);
    EXPECT_TRUE(printed.scanning.empty());
  }
  scan.setPaused(false);
  running.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed.scanning.size(), 20u);
}

TEST_F(ParallelClamdScanTest, AStopEndsTheScanWithoutASummaryAndLeavesTheRestUnscanned) {
  const std::string root = dir_ / "tree";
  test::makeFolder(root);
  for (int i = 0; i < 3000; ++i) test::writeFile(root + "/file" + std::to_string(i), "plain\n");
  Printed printed;
  // The handler has to exist before the scan it stops, so it reaches the scan through this
  // pointer, which must be set before run() is called.
  ParallelClamdScan* running = nullptr;
  ParallelClamdScan scan(settings({root}, 2), [&](ParallelClamdScan::Line kind, std::string_view line) {
    printed.handler()(kind, line);
    // stop() is called from inside the handler, in the middle of a reply, and again for each clean
    // reply that still arrives; both have to work.
    if (kind == ParallelClamdScan::Line::Clean) running->stop();
  });
  running = &scan;
  scan.run();
  EXPECT_TRUE(scan.stopped());
  EXPECT_FALSE(scan.failure());
  // Files already handed to the two sessions may still finish, so the bound is loose: far fewer
  // than 3000, not an exact number.
  EXPECT_LT(scan.tally().files, 100u);
  EXPECT_TRUE(printed.summary.empty());
}

TEST_F(ParallelClamdScanTest, WithoutADaemonTheScanFailsAndSaysWhy) {
  engine_.stopClamd();
  const std::string clean = dir_ / "clean.txt";
  test::writeFile(clean, "plain\n");
  Printed printed;
  ParallelClamdScan scan(settings({clean}), printed.handler());
  EXPECT_EQ(scan.run(), 2);
  ASSERT_TRUE(scan.failure());
  EXPECT_NE(scan.failure()->find(engine_.socketPath()), std::string::npos) << *scan.failure();
  EXPECT_EQ(scan.tally().files, 0u);
}

TEST(ClamdReply, RepliesAreReadWithoutTheirNumberAndDescriptor) {
  using Kind = clamd::ClamdReply::Kind;
  const auto clean = clamd::ClamdConnection::parseReply("1: fd[7]: OK");
  EXPECT_EQ(clean.kind, Kind::Clean);
  // The signature name contains ": " itself. Only the number and the descriptor in front and FOUND
  // at the end may be cut, which leaves "Win.Test: Odd".
  const auto found = clamd::ClamdConnection::parseReply("12: fd[9]: Win.Test: Odd FOUND");
  EXPECT_EQ(found.kind, Kind::Found);
  EXPECT_EQ(found.text, "Win.Test: Odd");
  const auto error = clamd::ClamdConnection::parseReply("3: fd[9]: lstat() failed ERROR");
  EXPECT_EQ(error.kind, Kind::Error);
  EXPECT_EQ(error.text, "lstat() failed");
  // A reply without number, descriptor or a closing ERROR still counts as an error, so a file is
  // not taken for clean on a reply of unknown form.
  EXPECT_EQ(clamd::ClamdConnection::parseReply("COMMAND READ TIMED OUT").kind, Kind::Error);
}
