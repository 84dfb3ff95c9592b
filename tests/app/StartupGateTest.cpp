// Start-up and engine gating with the real engine: the disclaimer once per
// build, the engine sheets and their results, the old-engine prompt, the
// "korvane://update" request and the files that wait for start-up.
#include "app/logic/startup/StartupGate.h"

#include "app/logic/startup/SheetTable.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
namespace keys = core::keys;
namespace tags = app::sheet_tags;

namespace {

const std::string kVersionText = "korvane v0.1.0 - ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";

class StartupGateTest : public test::AppFixture {
 protected:
  // The version and, after it, what the engine's definitions are worth today
  // (the fixture's daily database has a fixed date, so its age grows).
  std::string versionStatus() {
    const auto& definitions = controller_->utils().definitions();
    EXPECT_TRUE(definitions.has_value());
    // EXPECT_TRUE records a failure but lets the test go on, so the missing value still has to be
    // handled here.
    return definitions ? definitions->statusLine(kVersionText) : std::string();
  }
};

struct StoredBuild {
  const char* name;
  // nullopt means the key is never written, as on a first launch.
  std::optional<plist::Value> stored;
  bool showsDisclaimer;
};

class StoredBuildTest : public StartupGateTest, public ::testing::WithParamInterface<StoredBuild> {};

}  // namespace

TEST_P(StoredBuildTest, TheDisclaimerIsShownUnlessThisBuildWasAccepted) {
  installEngine();
  if (GetParam().stored) storeInDomain(keys::kBuildNumber, *GetParam().stored);
  launch();
  if (GetParam().showsDisclaimer) {
    EXPECT_EQ(views_.shownSheet(), tags::kLicence);
    EXPECT_TRUE(controller_->startingUp());
  } else {
    EXPECT_TRUE(views_.sheets.empty());
    EXPECT_EQ(views_.status(), versionStatus());
    // rfind() from position 0 can match only at the start, so this is a prefix test. It pins the
    // fixed part of the line on its own, since versionStatus() takes its text from the same
    // definitions object the controller uses.
    EXPECT_EQ(views_.status().rfind(kVersionText, 0), 0u);
  }
}

// The integers 7 and 8 count as accepted and 6 does not, so a later build's acceptance also covers
// this one. The text "7", a boolean and a list holding 7 all bring the sheet back: the stored
// value has to be an integer and is not converted.
INSTANTIATE_TEST_SUITE_P(
    Builds, StoredBuildTest,
    ::testing::Values(StoredBuild{"absent", std::nullopt, true}, StoredBuild{"older", plist::Value(6), true},
                      StoredBuild{"same", plist::Value(7), false}, StoredBuild{"newer", plist::Value(8), false},
                      StoredBuild{"text", plist::Value("7"), true}, StoredBuild{"boolean", plist::Value(true), true},
                      StoredBuild{"list", plist::Value(plist::Array{plist::Value(7)}), true}),
    [](const ::testing::TestParamInfo<StoredBuild>& build) { return std::string(build.param.name); });

TEST_F(StartupGateTest, AcceptingTheDisclaimerStoresTheBuildRestartsTheDonationCountAndChecksTheEngine) {
  installEngine();
  // Both donation values are set beforehand so that their reset can be seen; with an empty domain
  // the kDonated check below would pass even if nothing were removed.
  storeInDomain(keys::kDonated, plist::Value(true));
  storeInDomain(keys::kDonateRotate, plist::Value(2));
  launch();
  ASSERT_EQ(views_.shownSheet(), tags::kLicence);
  EXPECT_EQ(views_.sheets.back().message, app::kDisclaimerText);
  ASSERT_TRUE(views_.sheets.back().alternateButton.has_value());
  EXPECT_FALSE(views_.sheets.back().otherButton.has_value());

  // Sheet results follow the buttons: 1 is the default button, 0 the alternate and -1 the other
  // one.
  views_.answer(1);
  EXPECT_EQ(readFromDomain(keys::kBuildNumber), plist::Value(kBuild));
  EXPECT_EQ(readFromDomain(keys::kDonateRotate), plist::Value(0));
  EXPECT_FALSE(readFromDomain(keys::kDonated).has_value());
  // The version line comes from the engine check that follows acceptance, so the loop has to run
  // before it is read.
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  EXPECT_EQ(views_.status(), versionStatus());
  EXPECT_EQ(desktop_.quits, 0);
}

TEST_F(StartupGateTest, DecliningTheDisclaimerQuitsWithoutStoringIt) {
  installEngine();
  launch();
  views_.answer(0);
  EXPECT_EQ(desktop_.quits, 1);
  // With no build stored, the next launch asks again.
  EXPECT_FALSE(readFromDomain(keys::kBuildNumber).has_value());
}

TEST_F(StartupGateTest, AltHeldAtLaunchAsksForAnEngineEvenWhenOneIsInstalled) {
  installEngine();
  // Accepting the build beforehand keeps the disclaimer away, so the engine sheet is the first one
  // shown.
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch(/*altHeld=*/true);
  EXPECT_EQ(views_.shownSheet(), tags::kMissingEngine);
  EXPECT_EQ(views_.sheets.front().message, strings::text("MISSING_ENGINE"));
  // Start-up goes on under the sheet.
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  EXPECT_EQ(views_.status(), versionStatus());
  // The sheet is still unanswered here; the engine check that ran beneath it must not have added a
  // second.
  EXPECT_EQ(views_.sheets.size(), 1u);
}

TEST_F(StartupGateTest, WithoutAnEngineTheMissingEngineSheetLeavesOnlyWaysOut) {
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  // The sheet is waited for rather than expected straight after launch(), and start-up stays open
  // behind it, unlike with Alt held.
  ASSERT_TRUE(runUntil([&] { return views_.shownSheet() == tags::kMissingEngine; }));
  EXPECT_TRUE(controller_->startingUp());
  // This refers into the sheets vector, and another beginSheet() could move its elements, so it is
  // read only before the answer.
  const app::Sheet& sheet = views_.sheets.back();
  EXPECT_EQ(sheet.defaultButton, strings::text("INSTALL_BUTTON"));
  EXPECT_EQ(sheet.alternateButton, strings::text("QUIT_BUTTON"));
  EXPECT_EQ(sheet.otherButton, strings::text("INSTRUCTIONS_BUTTON"));

  views_.answer(-1);  // the instructions page, then quit
  ASSERT_EQ(desktop_.opened.size(), 1u);
  EXPECT_EQ(desktop_.opened[0], dir_ / "instructions.html");
  EXPECT_EQ(desktop_.quits, 1);
}

// Local signatures alone (no official daily database): the engine scans, so
// start-up passes without a question and the status line says so.
TEST_F(StartupGateTest, LocalSignaturesAloneStartNormallyAndSaySo) {
  installEngine();
  // The wrapper answers -V with the bare engine version, lacking the "/27000/date" part that
  // kVersionText has. Other calls go to the system's clamscan with the fixture's database folder,
  // so the local signatures really load.
  engine_->replaceProgram("bin/clamscan", "#!/bin/sh\n[ \"$1\" = -V ] && { echo 'ClamAV 1.4.6'; exit 0; }\nexec " +
                                              test::TestEngine::systemProgram("clamscan") + " --database='" +
                                              engine_->databaseFolder() + "' \"$@\"\n");
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  EXPECT_TRUE(views_.sheets.empty());
  EXPECT_EQ(views_.status(), strings::format("STATUS_WITH_DEFS_NOTE",
                                             {"korvane v0.1.0 - ClamAV 1.4.6", strings::text("DEFS_LOCAL_ONLY")}));
  // A missing official database lowers only the note in the status line; the engine still counts
  // as usable.
  EXPECT_TRUE(controller_->utils().usableEngineKnown());
}

namespace {

struct MissingDefsAnswer {
  const char* name;
  int result;
  bool opensOfflinePage;
};

class MissingDefsTest : public StartupGateTest, public ::testing::WithParamInterface<MissingDefsAnswer> {};

}  // namespace

// No signature at all: the one question of start-up. Each answer leaves a
// working window; none quits, and files handed over are dropped with a line.
TEST_P(MissingDefsTest, EveryAnswerGoesOnWithoutQuitting) {
  installEngine();
  // Removing the fixture's signature file leaves the engine with nothing to load, which is what
  // brings up the question.
  std::remove((engine_->databaseFolder() + "/korvane-test.ndb").c_str());
  networkUp_ = false;  // "Update Now" then cannot start an update
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  // The controller has to exist before launch() so that a file can be handed over ahead of
  // start-up.
  makeController();
  test::writeFile(dir_ / "handed.txt", "nothing\n");
  controller_->openFiles({dir_ / "handed.txt"});
  launch();
  ASSERT_EQ(views_.shownSheet(), tags::kMissingDefs);
  const app::Sheet& sheet = views_.sheets.back();
  EXPECT_EQ(sheet.defaultButton, strings::text("UPDATENOW_BUTTON"));
  EXPECT_EQ(sheet.alternateButton, strings::text("CONTINUE_WITHOUT_DEFS_BUTTON"));  // Escape
  EXPECT_EQ(sheet.otherButton, strings::text("OFFLINE_DEFS_BUTTON"));
  EXPECT_EQ(views_.status(), app::StartupGate::kNeedDefinitionsStatus);
  // This is ClamAV's own message, so finding it in the console shows that the engine was really
  // run.
  EXPECT_NE(views_.console.find("No supported database files found"), std::string::npos) << views_.console;
  EXPECT_TRUE(controller_->startingUp());

  views_.answer(GetParam().result);
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  EXPECT_EQ(desktop_.quits, 0);
  EXPECT_EQ(views_.sheets.size(), 1u) << "asked once";
  EXPECT_FALSE(controller_->draggedFiles().has_value());
  // The 1 is the number of files dropped: the single handed.txt.
  EXPECT_NE(views_.console.find(strings::format("FILES_DROPPED_NO_DEFS", {1})), std::string::npos);
  EXPECT_FALSE(controller_->commandContext().startingUp);
  // Start-up is over and commands are open again, yet the engine stays marked as unusable; the two
  // states are independent.
  EXPECT_FALSE(controller_->utils().usableEngineKnown());
  if (GetParam().opensOfflinePage) {
    ASSERT_EQ(desktop_.opened.size(), 1u);
    EXPECT_EQ(desktop_.opened[0], dir_ / "instructions.html#offline");
  }
  // Only "Update Now" replaces the status line, with the reason the update could not start.
  if (GetParam().result == 1) {
    EXPECT_EQ(views_.status(), strings::format("UPDATE_FAILED", {strings::text("UPDATE_REASON_NO_NETWORK")}));
  }
  // Nothing fires later unasked.
  EXPECT_FALSE(runUntil([&] { return views_.sheets.size() > 1 || controller_->utils().scanning(); }, 3s));
}

INSTANTIATE_TEST_SUITE_P(Answers, MissingDefsTest,
                         ::testing::Values(MissingDefsAnswer{"updateNow", 1, false},
                                           MissingDefsAnswer{"notNow", 0, false},
                                           MissingDefsAnswer{"offline", -1, true}),
                         [](const ::testing::TestParamInfo<MissingDefsAnswer>& a) {
                           return std::string(a.param.name);
                         });

// No signature at all: Start Scan, from the toolbar or for handed files, is
// refused with the reason while the question is open and after "Not Now".
TEST_F(StartupGateTest, WithoutASignatureStartScanIsRefusedWithTheReason) {
  installEngine();
  std::remove((engine_->databaseFolder() + "/korvane-test.ndb").c_str());
  networkUp_ = false;
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_EQ(views_.shownSheet(), tags::kMissingDefs);
  EXPECT_FALSE(controller_->commandContext().engineUsable);
  const std::string refused = strings::format("SCAN_REFUSED", {strings::text("SCAN_REFUSED_NO_DEFINITIONS")});
  const auto startScanIsRefused = [&] {
    controller_->sources().addFilesToSourceListFromArray({dir_.path()});
    // The last row is selected. count() is unsigned and would wrap on an empty list, so the folder
    // is added first.
    controller_->sources().selectionChanged({controller_->sources().count() - 1});
    controller_->startScan(app::CommandSender{});
    EXPECT_FALSE(controller_->scan().scanActive());
    EXPECT_EQ(views_.status(), refused);
    EXPECT_NE(views_.console.find(refused), std::string::npos) << views_.console;
  };
  startScanIsRefused();
  views_.answer(0);  // Not Now
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  // Answering the question ends start-up but supplies no signatures, so the refusal must be the
  // same as before.
  startScanIsRefused();
}

TEST_F(StartupGateTest, TheOldEnginePromptIsShownOncePerRunAndStartUpGoesOnUnderIt) {
  installEngine();
  makeController();
  app::StartupGate& gate = controller_->startup();
  // The gate is called directly with an old version string, so no old engine has to be installed
  // and launch() is not needed.
  gate.needToUpdateEngineDisplayVersionString("korvane v0.1.0 - ClamAV 0.90");
  EXPECT_EQ(views_.shownSheet(), tags::kOldEngine);
  EXPECT_FALSE(gate.startingUp());
  EXPECT_TRUE(gate.panickingForNewEngine());
  // On this sheet -1 leaves the program running, unlike on the missing-engine sheet, where it also
  // quits.
  views_.answer(-1);
  gate.needToUpdateEngineDisplayVersionString("korvane v0.1.0 - ClamAV 0.90");
  // The second call adds no sheet although the first has been answered, so the prompt is held back
  // for the run and not just while it is open.
  EXPECT_EQ(views_.sheets.size(), 1u);
  EXPECT_EQ(views_.status(), "korvane v0.1.0 - ClamAV 0.90");
  EXPECT_EQ(desktop_.quits, 0);
}

TEST_F(StartupGateTest, TheUpdateUrlPutsTheApplicationCheckBeforeStartUp) {
  installEngine();
  makeController();
  // The request has to arrive before applicationDidFinishLaunching(), which finds the flag set and
  // holds the disclaimer back.
  controller_->getUrl("KORVANE://UPDATE");  // case is ignored
  EXPECT_TRUE(controller_->startup().forceKorvaneUpdateCheck());
  controller_->applicationDidFinishLaunching();
  EXPECT_TRUE(views_.sheets.empty());  // no disclaimer until the check has ended
  // No feed checker: the check ends as "nothing found", and start-up takes its normal path once.
  ASSERT_TRUE(runUntil([&] { return !views_.answers.empty(); }));
  // No build is stored, so the disclaimer is due. Comparing the whole list shows that it came
  // exactly once and that nothing came before it.
  EXPECT_EQ(views_.sheetTags(), std::vector<std::string>{tags::kLicence});
  EXPECT_FALSE(controller_->startup().forceKorvaneUpdateCheck());
}

TEST_F(StartupGateTest, OtherUrlsAreIgnored) {
  makeController();
  // Near misses: a trailing slash, a query, the address inside another one, nothing, and missing
  // slashes. Only letter case may differ from the expected address. One controller takes them all,
  // so the flag must survive each.
  for (const char* url :
       {"korvane://update/", "korvane://Update?x", "https://korvane://update", "", "korvane:update"}) {
    controller_->getUrl(url);
    EXPECT_FALSE(controller_->startup().forceKorvaneUpdateCheck()) << url;
  }
}

TEST_F(StartupGateTest, FilesHandedOverDuringStartUpWaitForTheEngineCheck) {
  installEngine();
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  makeController();
  test::writeFile(dir_ / "clean.txt", "nothing\n");
  controller_->openFiles({dir_ / "clean.txt"});
  // The files are held, and no scan may start before the engine check has passed.
  EXPECT_TRUE(controller_->draggedFiles().has_value());
  EXPECT_FALSE(controller_->utils().scanning());
  launch();
  // Two waits are needed: before the files are taken up nothing is scanning either, so "not
  // scanning" alone would not show that a scan took place. The completed status in the second wait
  // settles it.
  ASSERT_TRUE(runUntil([&] { return !controller_->draggedFiles().has_value(); }));
  ASSERT_TRUE(
      runUntil([&] { return !controller_->utils().scanning() && views_.status() == strings::text("SCAN_COMPLETE"); }));
}
