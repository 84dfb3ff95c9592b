// The korvane program before it opens a window: its version line, and what it
// says without a display.
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <regex>

using namespace korvane;

namespace {

// The built program, run as a child process and judged by its exit code and its two output
// streams.
const std::string kProgram = std::string(KORVANE_TEST_BIN_DIR) + "/korvane";

}  // namespace

TEST(KorvaneProgram, VersionIsOneLineWithNameVersionAndBuild) {
  const auto run = process::runToEnd(kProgram, {"--version"});
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->status.exited());
  EXPECT_EQ(run->status.code, 0);
  // regex_match must match the whole output, so a second line fails; "korvane 1.2.3 (build 45)"
  // and a newline would pass.
  EXPECT_TRUE(std::regex_match(run->output, std::regex("korvane [0-9]+\\.[0-9]+\\.[0-9]+ \\(build [0-9]+\\)\n")))
      << run->output;
}

TEST(KorvaneProgram, WithoutADisplayItSaysSoInOneLineAndFails) {
  process::SpawnOptions options;
  options.environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  const auto run = process::runToEnd(kProgram, {}, options);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->status.exited());
  EXPECT_NE(run->status.code, 0);
  EXPECT_TRUE(run->output.empty());
  // Needed before the next check: for an empty text, find() and size() - 1 both give npos and
  // would compare equal.
  ASSERT_FALSE(run->error.empty());
  EXPECT_EQ(run->error.find('\n'), run->error.size() - 1) << run->error;
  EXPECT_NE(run->error.find("display"), std::string::npos);
}

// Options are read before any window, display or running instance is looked for.
TEST(KorvaneProgram, HelpUnknownOptionsAndTheEndOfOptions) {
  process::SpawnOptions noDisplay;
  noDisplay.environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  for (const char* help : {"--help", "-h"}) {
    const auto run = process::runToEnd(kProgram, {help, "/some/file"}, noDisplay);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->status.exited() && run->status.code == 0) << help;
    EXPECT_EQ(run->output.find("Usage: korvane"), 0u) << run->output;
    EXPECT_NE(run->output.find("--"), std::string::npos);
  }
  for (const char* unknown : {"--bogus", "-x", "--help-me"}) {
    const auto run = process::runToEnd(kProgram, {unknown}, noDisplay);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->status.exited() && run->status.code == 2) << unknown;
    EXPECT_TRUE(run->output.empty());
    EXPECT_NE(run->error.find(std::string("\"") + unknown + "\""), std::string::npos) << run->error;
    EXPECT_EQ(run->error.find('\n'), run->error.size() - 1) << run->error;
  }
  // After "--" a name beginning with "-" is a path: the program goes on to look for a display.
  const auto path = process::runToEnd(kProgram, {"--", "--help", "-x"}, noDisplay);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->status.code, 1);
  EXPECT_NE(path->error.find("display"), std::string::npos) << path->error;
  // Qt's own options are Qt's.
  const auto qt = process::runToEnd(kProgram, {"-platform", "nowhere", "-reverse", "/a"}, noDisplay);
  ASSERT_TRUE(qt.has_value());
  EXPECT_NE(qt->status.code, 2) << qt->error;
}
