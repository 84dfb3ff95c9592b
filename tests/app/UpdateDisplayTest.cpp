// How a definitions update is shown: the result texts by status, the
// notification for a finished update, the engine check that follows every
// update, and a real update from a loopback freshclam server.
#include "app/logic/update/UpdateDisplay.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/app/AppFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

class UpdateDisplayTest : public test::AppFixture {};

// A freshclam exit status, whether the user stopped it, and the text expected for the two
// together.
struct StatusCase {
  int status;
  bool stoppedByUser;
  std::string text;
};

}  // namespace

TEST_F(UpdateDisplayTest, EachStatusHasItsText) {
  const auto failed = [](const char* reason) { return strings::format("UPDATE_FAILED", {strings::text(reason)}); };
  const std::vector<StatusCase> cases = {
      {0, false, strings::text("UPDATE_ALREADY")},
      {1, false, strings::text("UPDATE_COMPLETE")},
      {9, false, failed("UPDATE_REASON_CONFIGURATION")},  // freshclam's configuration error, no stop
      {15, true, strings::text("UPDATE_CANCELLED")},      // the user's stop, whatever signal ended freshclam
      {11, false, failed("UPDATE_REASON_OTHER")},
      {52, false, failed("UPDATE_REASON_NO_NETWORK")},
      {127, false, failed("UPDATE_REASON_COULD_NOT_START")},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(app::UpdateDisplay::statusTextFor(c.status, c.stoppedByUser), c.text) << c.status;
    EXPECT_FALSE(c.text.empty());
  }
}

TEST_F(UpdateDisplayTest, AFinishedUpdateRestsTheProgressAndChecksTheEngineTwoSecondsLater) {
  installEngine();
  storeInDomain(core::keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  const auto statusesBefore = views_.statusLines.size();
  app::UpdateDisplay& display = controller_->updates();

  display.updateStarted();
  EXPECT_TRUE(controller_->utils().updating());
  EXPECT_EQ(views_.progress.back(), (app::ProgressState{0, 100, 0, false, true}));
  display.updateProgressWithPercentDone(40);
  EXPECT_EQ(views_.progress.back().value, 40);
  display.updateFinishedWithStatus(2);
  EXPECT_FALSE(controller_->utils().updating());
  EXPECT_EQ(views_.progress.back(), (app::ProgressState{0, 100, 0, false, false}));
  EXPECT_EQ(views_.status(), strings::format("UPDATE_FAILED", {strings::text("UPDATE_REASON_OTHER")}));
  EXPECT_NE(views_.console.find(strings::text("UPDATE_FINISHED")), std::string::npos);
  EXPECT_GE(views_.iconRestores, 1);

  // The engine check that follows puts the version back in the status line,
  // after the failure, which stays there until the user updates again.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(runUntil([&] { return views_.status().find("ClamAV") != std::string::npos; }, 30s));
  EXPECT_EQ(views_.status().rfind(strings::format("UPDATE_FAILED", {strings::text("UPDATE_REASON_OTHER")}), 0), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  EXPECT_GT(views_.statusLines.size(), statusesBefore + 2);
}

TEST_F(UpdateDisplayTest, UpdatesTheDefinitionsFromALoopbackServer) {
  installEngine();
  storeInDomain(core::keys::kBuildNumber, plist::Value(kBuild));
  test::TempDir www;
  // One signature in ClamAV's ndb form: name, target type 0 for any file, offset * for any
  // position, then the bytes in hex.
  test::writeFile(www / "x.ndb", "Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n");
  // Declared after the folder it serves, so it is destroyed first and never serves a folder that
  // is gone.
  test::LoopbackHttpServer server(www.path());
  engine_->fetchDefinitionsFrom(server.url("x.ndb"));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  // A marker whose absence later proves that the console was cleared, not merely added to.
  views_.console = "before";
  controller_->updateDefs();
  EXPECT_EQ(views_.console.find("before"), std::string::npos);  // the console is emptied first
  // This text stands only until the engine check two seconds later puts the version in its place,
  // so it has to be caught while the loop runs.
  ASSERT_TRUE(runUntil([&] { return views_.status() == strings::text("UPDATE_COMPLETE"); }));
  EXPECT_TRUE(test::exists(engine_->databaseFolder() + "/x.ndb"));
  EXPECT_NE(views_.console.find(strings::text("UPDATE_STARTING")), std::string::npos);
  EXPECT_FALSE(controller_->utils().updating());
  ASSERT_TRUE(runUntil([&] { return views_.status().find("ClamAV") != std::string::npos; }));
}
