/*
 * Checks that a second start passes its URLs and files to the running first one, and how command
 * lines are sorted into those two kinds. The hand-off tests run real probe processes that claim a
 * bus name and print what they receive; the LaunchRequest tests call the parser directly. The last
 * test runs the probe with no session bus to be found. A first probe must have printed "primary"
 * before a second is started, or either could win the name.
 */
#include "desktop/SingleInstance.h"

#include "platform/fs/UriEncoding.h"
#include "tests/desktop/ProbeProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;
using desktop::LaunchRequest;

namespace {
const std::string kService = "org.korvane.Korvane";
}

TEST(SingleInstance, SecondStartHandsItsUrlAndFilesToTheFirst) {
  test::qtApp();
  test::TempDir temp;
  // Runs until its destructor kills it. The bus then drops the name, so the next test can claim it
  // again.
  test::ProbeProcess first({"instance", kService});
  ASSERT_TRUE(first.waitForLine("primary"));

  // A byte that is not valid UTF-8 and a newline, both legal in a file name. The probe prints
  // paths percent-encoded, so the name still fits on one output line.
  const std::string odd = temp / "odd \xFF\nname";
  test::ProbeProcess second(
      {"instance", kService, "KORVANE://update", odd, "file://" + fs::percentEncodePath(temp / "b")});
  EXPECT_EQ(second.waitForExit(), 0);

  // This is the last line expected, so once it is there the full list can be compared. The URL
  // keeps its capitals as typed.
  ASSERT_TRUE(first.waitForLine("file " + fs::percentEncodePath(temp / "b")));
  const std::vector<std::string> expected = {"primary", "url KORVANE://update", "files 2",
                                             "file " + fs::percentEncodePath(odd),
                                             "file " + fs::percentEncodePath(temp / "b")};
  EXPECT_EQ(first.lines(), expected);
}

TEST(SingleInstance, FilesNamedLikeQtOptionsReachTheFirstAfterTheSeparator) {
  test::qtApp();
  test::TempDir temp;
  test::ProbeProcess first({"instance", kService});
  ASSERT_TRUE(first.waitForLine("primary"));
  char buffer[PATH_MAX];
  // The probes inherit this directory, so relative names given to the second must arrive as paths
  // below it.
  const std::string cwd = getcwd(buffer, sizeof buffer);

  // Qt reads "-style", "-session" and "-reverse" as its own wherever they stand.
  test::ProbeProcess second({"instance", kService, "--", "-style", "-session", "-reverse", temp / "-x\xFF"});
  EXPECT_EQ(second.waitForExit(), 0);

  ASSERT_TRUE(first.waitForLine("files 4"));
  ASSERT_TRUE(first.waitForLine("file " + fs::percentEncodePath(temp / "-x\xFF")));
  const std::vector<std::string> expected = {"primary",
                                             "files 4",
                                             "file " + fs::percentEncodePath(cwd + "/-style"),
                                             "file " + fs::percentEncodePath(cwd + "/-session"),
                                             "file " + fs::percentEncodePath(cwd + "/-reverse"),
                                             "file " + fs::percentEncodePath(temp / "-x\xFF")};
  EXPECT_EQ(first.lines(), expected);
}

TEST(SingleInstance, BareSecondStartOnlyBringsTheFirstForward) {
  test::qtApp();
  const std::string sentry = "org.korvane.Korvane.Korvane-Sentry";
  test::ProbeProcess first({"instance", sentry});
  ASSERT_TRUE(first.waitForLine("primary"));
  // The other program's name is independent.
  test::ProbeProcess app({"instance", kService});
  ASSERT_TRUE(app.waitForLine("primary"));

  test::ProbeProcess second({"instance", sentry});
  EXPECT_EQ(second.waitForExit(), 0);
  ASSERT_TRUE(first.waitForLine("activate"));
  // "primary" and "activate" only: no URL or file lines for a start without arguments.
  EXPECT_EQ(first.lines().size(), 2u);
  // Still just "primary": the start under the other name did not reach this program.
  EXPECT_EQ(app.lines().size(), 1u);
}

TEST(SingleInstance, InProcessOwnerGetsEventsAfterReplying) {
  test::qtApp();
  desktop::SingleInstance owner(kService);
  std::vector<std::string> files;
  ASSERT_TRUE(owner.claim({{}, [&](const std::vector<std::string>& f) { files = f; }, {}}));
  // The bus gives a name to a connection, not to a process, so a second connection can stand in
  // for another program and be refused.
  auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-instance");
  desktop::SingleInstance second(kService, other);
  EXPECT_FALSE(second.claim({}));
  // The owner runs in this thread, so the blocking hand-off is made from a helper process.
  test::ProbeProcess probe({"instance", kService, "/x/y"});
  // Waiting here runs this thread's event loop, which is what lets the owner answer the probe.
  EXPECT_EQ(probe.waitForExit(), 0);
  ASSERT_TRUE(test::spinUntil([&] { return !files.empty(); }));
  EXPECT_EQ(files, std::vector<std::string>{"/x/y"});
  QDBusConnection::disconnectFromBus("second-instance");
}

TEST(LaunchRequest, OperandsAfterTheSeparatorAreTakenBeforeQtSeesThem) {
  std::string args[] = {"korvane", "-platform", "offscreen", "--", "-style", "korvane://update", "--", "/a"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The closing null is not counted: 9 entries, argc 8. Taking the operands leaves the first 3,
  // and the null at index 3 replaces the separator. Only the first "--" separates; the second is
  // an ordinary operand and becomes the file "/w/--".
  int argc = static_cast<int>(argv.size()) - 1;
  auto operands = LaunchRequest::takeOperands(argc, argv.data());
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_EQ(operands, (std::vector<std::string>{"-style", "korvane://update", "--", "/a"}));
  // Qt would now take "-platform offscreen"; here nothing did.
  int left = 1;
  // With left at 1 only the program name is read from argv, so "-platform" and "offscreen" do not
  // turn into files.
  auto request = LaunchRequest::fromArguments(left, argv.data(), operands, "/w");
  EXPECT_EQ(request.urls, std::vector<std::string>{"korvane://update"});
  EXPECT_EQ(request.files, (std::vector<std::string>{"/w/-style", "/w/--", "/a"}));
}

TEST(LaunchRequest, SortsUrlsAndFilesAndMakesPathsAbsolute) {
  std::string args[] = {"korvane",          "--", "korvane://update",   "rel/file", "/abs/-dash",
                        "file:///a%20b%FF", "--", "http://example.org", ""};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  auto request = LaunchRequest::fromArguments(static_cast<int>(argv.size()), argv.data(), "/work");
  EXPECT_EQ(request.urls, std::vector<std::string>{"korvane://update"});
  // The file URL is decoded to raw bytes, %20 to a space and %FF to the byte itself. The http
  // address and the empty argument end up in neither list.
  const std::vector<std::string> files = {"/work/rel/file", "/abs/-dash", "/a b\xFF", "/work/--"};
  EXPECT_EQ(request.files, files);
}

TEST(SessionBusServices, WithoutASessionBusEachSaysSoAndNothingWaits) {
  test::TempDir runtime;
  // Set before the probe starts, because it gets its environment when spawned. The runtime folder
  // is pointed at an empty one since a bus socket may be looked for there as well.
  test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  test::ScopedEnv display("DISPLAY", std::nullopt);  // no X server to start a bus for us
  test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
  test::ProbeProcess probe({"services"});
  ASSERT_EQ(probe.waitForExit(), 0);
  const auto& lines = probe.lines();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("post refused"));
  // With no bus to ask, the claim still succeeds, so the program can start on its own.
  EXPECT_TRUE(has("claim ours"));
  EXPECT_TRUE(has("logind unreachable"));
  EXPECT_TRUE(has("done"));
  // Exactly one log line about notifications; find() == 0 matches only at the start of a line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("log notification") == 0; }),
            1);
}
