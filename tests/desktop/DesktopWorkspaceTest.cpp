/*
 * Exercises DesktopWorkspace against recorded fake commands and a fake file manager: opening files
 * and URLs through xdg-open, revealing items, and launching programs from the suite's folder.
 * Results of opening arrive through a callback carrying success and an error text, so the tests
 * spin the event loop until the expected number has come in. The recorded calls accumulate within
 * a test, which is why later checks count them or look at the last one.
 */
#include "desktop/DesktopWorkspace.h"

#include "tests/desktop/FakeCommands.h"
#include "tests/desktop/FakeFileManager.h"
#include "tests/support/QtEventLoop.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;
using Calls = std::vector<std::vector<std::string>>;

class DesktopWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  test::FakeCommands commands;
  test::TempDir temp;
};

TEST_F(DesktopWorkspaceTest, OpenRunsXdgOpenWithTheAbsolutePathAndReportsItsExit) {
  commands.add("xdg-open", 0);
  desktop::DesktopWorkspace workspace;
  std::vector<std::pair<bool, std::string>> results;
  auto record = [&](bool ok, const std::string& error) { results.emplace_back(ok, error); };
  // The dash, the spaces and the byte that is not UTF-8 must all reach xdg-open unchanged, as one
  // argument.
  const std::string odd = temp / "-not an option \xFF.log";
  workspace.openFile(odd, record);
  ASSERT_TRUE(test::spinUntil([&] { return results.size() == 1; }));
  EXPECT_TRUE(results[0].first);
  EXPECT_EQ(commands.calls(), (Calls{{"xdg-open", odd}}));

  commands.add("xdg-open", 4);  // xdg-open's "the action failed"
  workspace.openUrl("https://example.org/docs", record);
  ASSERT_TRUE(test::spinUntil([&] { return results.size() == 2; }));
  EXPECT_FALSE(results[1].first);
  EXPECT_NE(results[1].second.find("exit status 4"), std::string::npos);

  workspace.openUrl("--help", record);  // refused before anything runs
  // Checked without spinning the event loop: a refusal calls back before openUrl returns, and the
  // count of recorded calls stays at two.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[2].first);
  EXPECT_EQ(commands.calls().size(), 2u);

  // xdg-open refuses any argument starting with "-" as an unknown option: a
  // relative name is handed over absolute.
  commands.add("xdg-open", 0);
  char buffer[PATH_MAX];
  const std::string cwd = getcwd(buffer, sizeof buffer);
  workspace.openFile("--version", record);
  ASSERT_TRUE(test::spinUntil([&] { return results.size() == 4; }));
  EXPECT_TRUE(results[3].first);
  EXPECT_EQ(commands.calls().back(), (std::vector<std::string>{"xdg-open", cwd + "/--version"}));
}

TEST_F(DesktopWorkspaceTest, MissingOpenerIsReported) {
  // With PATH reduced to an empty folder there is no xdg-open to find; the callback must still
  // run, with false.
  test::ScopedEnv path("PATH", temp.path());
  desktop::DesktopWorkspace workspace;
  bool answered = false, ok = true;
  workspace.openFile("/etc/hosts", [&](bool success, const std::string&) {
    answered = true;
    ok = success;
  });
  ASSERT_TRUE(test::spinUntil([&] { return answered; }));
  EXPECT_FALSE(ok);
}

TEST_F(DesktopWorkspaceTest, RevealAsksTheFileManagerWithEncodedUris) {
  commands.add("xdg-open");
  test::FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.registered());
  desktop::DesktopWorkspace workspace;
  // Both items go out in a single request. The space becomes %20, the raw byte becomes %FF, and
  // the trailing slash is dropped.
  workspace.reveal({temp / "a b", temp / "bad\xFF/"});
  ASSERT_TRUE(test::spinUntil([&] { return fileManager.shown.size() == 1; }));
  const QStringList expected = {QString::fromStdString("file://" + temp.path() + "/a%20b"),
                                QString::fromStdString("file://" + temp.path() + "/bad%FF")};
  EXPECT_EQ(fileManager.shown[0], expected);
  // Leaves time for a fallback opener to show up, so that the empty call list means something.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(commands.calls().empty());
}

TEST_F(DesktopWorkspaceTest, WithoutAFileManagerRevealOpensEachFolderOnce) {
  commands.add("xdg-open");
  desktop::DesktopWorkspace workspace;
  // Three items in two parent folders: x/one and x/two share x, so two openers run and not three.
  workspace.reveal({temp / "x/one", temp / "x/two", temp / "y/three"});
  ASSERT_TRUE(test::spinUntil([&] { return commands.calls().size() == 2; }));
  auto calls = commands.calls();  // the two openers run side by side
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (Calls{{"xdg-open", temp / "x"}, {"xdg-open", temp / "y"}}));
}

TEST_F(DesktopWorkspaceTest, LaunchStartsOnlyProgramsOfTheSuiteFolder) {
  // The script joins its arguments with spaces and writes them without a newline, so "--x" and "y"
  // read back as "--x y".
  test::writeFile(temp / "korvane-sentry", "#!/bin/sh\nprintf '%s' \"$*\" > '" + temp / "started" + "'\n", 0755);
  test::writeFile(temp / "not-executable", "", 0644);
  desktop::DesktopWorkspace workspace(QDBusConnection::sessionBus(), temp.path());
  EXPECT_TRUE(workspace.launchSuiteProgram("korvane-sentry", {"--x", "y"}));
  // The shell creates the output file before printf fills it, so waiting for existence alone could
  // read an empty file.
  ASSERT_TRUE(
      test::spinUntil([&] { return test::exists(temp / "started") && !test::readFile(temp / "started").empty(); }));
  EXPECT_EQ(test::readFile(temp / "started"), "--x y");
  // Each refusal has its own cause: no such file, a file without the execute bit, and a name that
  // climbs out of the suite folder.
  EXPECT_FALSE(workspace.launchSuiteProgram("missing"));
  EXPECT_FALSE(workspace.launchSuiteProgram("not-executable"));
  EXPECT_FALSE(workspace.launchSuiteProgram("../bin/sh"));
}
