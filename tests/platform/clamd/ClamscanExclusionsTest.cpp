// Our walk skips exactly what clamscan -r skips for the same exclusion
// options: the files it would scan, compared with the real clamscan's.
#include "platform/clamd/ClamscanExclusions.h"
#include "platform/clamd/ScanWalk.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace korvane;

namespace {

// What one walk did, in a form both sides can fill. Sets are used so that the order in which
// folders are read does not matter.
struct Walked {
  std::set<std::string> files;
  std::set<std::string> notes;  // "PATH: Excluded", "PATH: Symbolic link"
};

// Runs our own walk with the given clamscan options and collects what its callbacks report.
Walked walk(const std::vector<std::string>& items, const std::vector<std::string>& options) {
  std::string error;
  auto exclusions = clamd::ClamscanExclusions::fromArguments(options, error);
  EXPECT_TRUE(exclusions) << error;
  Walked walked;
  clamd::ScanWalk::Events events;
  events.file = [&](std::string path, bool) {
    walked.files.insert(path);
    return true;
  };
  // Joined in the form of clamscan's own output lines, so the notes of both sides compare as plain
  // strings.
  events.passedOver = [&](const std::string& path, const std::string& note, bool) {
    walked.notes.insert(path + ": " + note);
  };
  // Stays false, so the walk is not cut short.
  std::atomic<bool> stop{false};
  clamd::ScanWalk::walk(items, *exclusions, events, stop);
  return walked;
}

// What the real clamscan -rv scans and passes over for the same command line.
Walked clamscanWalk(const test::TestEngine& engine, const std::vector<std::string>& items,
                    const std::vector<std::string>& options) {
  // The database folder is named outright because the system's clamscan is run here, not the one
  // under the fixture's prefix. The -v makes it print a \"Scanning\" line for each file.
  std::vector<std::string> args = {"-rv", "--no-summary", "--database=" + engine.databaseFolder()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), items.begin(), items.end());
  const auto done = process::runToEnd(test::TestEngine::systemProgram("clamscan"), args);
  Walked walked;
  // A failed run leaves both sets empty; the tests have checks of their own against two empty
  // results passing as equal.
  if (!done) return walked;
  std::istringstream lines(done->output);
  for (std::string line; std::getline(lines, line);) {
    // The prefix \"Scanning \" is 9 characters long, so the rest is the path.
    if (line.starts_with("Scanning ")) walked.files.insert(line.substr(9));
    if (line.ends_with(": Excluded") || line.ends_with(": Symbolic link")) walked.notes.insert(line);
  }
  return walked;
}

// A small tree with names that are easy to get wrong: an extension in capitals, a leading dash,
// brackets, and a byte that is not valid UTF-8. One link to a folder and one to a file show how
// links met during a walk are treated.
class ClamscanExclusionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = tree();
    // Parents come before their subfolders, and the empty name makes the root itself.
    for (const char* folder : {"", "/docs", "/docs/sub", "/skip", "/skip/deeper", "/Mail", "/keep.d"})
      test::makeFolder(root + folder);
    for (const char* file : {"/a.txt", "/b.bin", "/docs/c.txt", "/docs/sub/d.TXT", "/skip/e", "/skip/deeper/f",
                             "/Mail/inbox", "/keep.d/g.txt", "/-leading", "/ünï\xff.bin", "/a(b).c"})
      test::writeFile(root + file, "plain\n");
    ASSERT_EQ(::symlink((root + "/docs").c_str(), (root + "/link-to-docs").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/a.txt").c_str(), (root + "/link-to-a").c_str()), 0);
  }
  std::string tree() const { return dir_ / "tree"; }

  // Declared before engine_, which is built inside it.
  test::TempDir dir_;
  test::TestEngine engine_{dir_ / "engine"};
};

}  // namespace

// Both walks get the same options, and the files as well as the notes must agree, so a file
// skipped for a different reason also shows up as a difference.
TEST_F(ClamscanExclusionsTest, TheWalkScansAndPassesOverWhatClamscanDoes) {
  const std::string root = tree();
  // The expressions cover an anchor at either end, a difference in case, a folder pattern with a
  // trailing slash, a pattern matching every path, a lone non-UTF-8 byte and a character class.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--exclude=\\.txt$"},
      {"--exclude-dir=^" + root + "/skip"},
      {"--exclude-dir=sub/", "--exclude=TXT"},
      {"--exclude-dir=Mail$", "--exclude=^" + root + "/Mail", "--exclude=\\(b\\)"},
      {"--exclude=.", "--exclude-dir=^/nothing"},
      {"--exclude-dir=keep", "--exclude=\xff"},
      {"--exclude=[[:upper:]]"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const Walked ours = walk({root}, options);
    const Walked theirs = clamscanWalk(engine_, {root}, options);
    // Two empty sets would be equal and prove nothing. This is checked only without options,
    // because an exclusion such as \".\" may rightly leave no files.
    EXPECT_FALSE(theirs.files.empty() && ours.files.empty() && options.empty());
    EXPECT_EQ(ours.files, theirs.files);
    EXPECT_EQ(ours.notes, theirs.notes);
  }
}

// Links named on the command line are followed, unlike those met inside the tree, while /skip/e is
// matched against the exclusion even though it was named directly.
TEST_F(ClamscanExclusionsTest, ItemsGivenAsLinksAreFollowedAndExcludedItemsAreNot) {
  const std::string root = tree();
  const std::vector<std::string> items = {root + "/link-to-docs", root + "/link-to-a", root + "/skip/e"};
  const std::vector<std::string> options = {"--exclude=/skip/"};
  EXPECT_EQ(walk(items, options).files, clamscanWalk(engine_, items, options).files);
  // Makes sure the equality above did not come from two empty sets, and that the file is listed
  // under the link's own path.
  EXPECT_TRUE(walk(items, options).files.count(root + "/link-to-a"));
}

// The unclosed bracket must give no result and an error that quotes the expression. Arguments that
// are not exclusions are passed over and give a valid but empty result, so having nothing to
// exclude stays distinct from failing.
TEST(ClamscanExclusions, AnExpressionTheEngineWouldRefuseIsAnError) {
  std::string error;
  EXPECT_FALSE(clamd::ClamscanExclusions::fromArguments({"--exclude=a(b"}, error));
  EXPECT_NE(error.find("a(b"), std::string::npos);
  auto none = clamd::ClamscanExclusions::fromArguments({"-rv", "--scan-mail=no"}, error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}
