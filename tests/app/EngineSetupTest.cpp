// The way from a missing engine to a working one: the engine installer (a
// stand-in script here), the system packages it names, offered through the
// package installer or shown as the apt command, and the engine check after.
#include "app/logic/startup/EngineSetup.h"

#include "app/logic/startup/SheetTable.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;
namespace tags = app::sheet_tags;

namespace {

class ScriptedPackages final : public app::SystemPackages {
 public:
  void checkAvailable(Available answer) override { answer(available); }
  void install(const std::vector<std::string>& packages, Status status, Done done) override {
    installed.push_back(packages);
    status("Installing " + std::to_string(packages.size()) + " packages");
    if (onInstall) onInstall();
    done(succeeds, succeeds ? "" : "not authorised");
  }
  bool available = true;
  bool succeeds = true;
  std::function<void()> onInstall;
  std::vector<std::vector<std::string>> installed;
};

class EngineSetupTest : public test::AppFixture {
 protected:
  // The installer: its first run prints and exits with firstStatus, later runs print "ready" and succeed.
  void useInstaller(int firstStatus, const std::string& firstLine) {
    const std::string script = dir_ / "korvane-engine-setup";
    // A later run puts back the engine's scanner that launchWithoutAnEngine hid.
    const std::string scanner = dir_ / "engine/bin/clamscan";
    const std::string hidden = "[ -e '" + scanner + ".hidden' ] && mv '" + scanner + ".hidden' '" + scanner + "'\n";
    test::writeFile(script,
                    "#!/bin/sh\nif [ ! -e '" + (dir_ / "ran") + "' ]; then touch '" + (dir_ / "ran") + "'; echo '" +
                        firstLine + "'; exit " + std::to_string(firstStatus) + "; fi\n" + hidden +
                        "echo ready\nexit 0\n",
                    0755);
    services_.engineInstaller = script;
    services_.systemPackages = &packages_;
  }
  // Alt held at launch, with an engine installed: the engine-missing sheet while the engine works.
  void launchAskingForAnEngine() {
    installEngine();
    storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
    launch(/*altHeld=*/true);
    ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
    ASSERT_EQ(views_.shownSheet(), tags::kMissingEngine);
  }
  // No engine to be found: its scanner is hidden until the installer's second run.
  void launchWithoutAnEngine() {
    installEngine();
    const std::string scanner = engine_->prefix() + "/bin/clamscan";
    ASSERT_EQ(std::rename(scanner.c_str(), (scanner + ".hidden").c_str()), 0);
    storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
    launch();
    ASSERT_TRUE(runUntil([&] { return views_.shownSheet() == tags::kMissingEngine; }));
    ASSERT_TRUE(controller_->startingUp());
  }
  std::size_t versionLines() const {
    return static_cast<std::size_t>(
        std::count_if(views_.statusLines.begin(), views_.statusLines.end(),
                      [](const std::string& s) { return s.find("ClamAV") != std::string::npos; }));
  }

  ScriptedPackages packages_;
};

}  // namespace

TEST_F(EngineSetupTest, ASuccessfulSetUpShowsWhatItPrintedAndChecksTheEngineAgain) {
  useInstaller(0, "engine set up in ~/.local/share/korvane/engine");
  launchAskingForAnEngine();
  const auto before = versionLines();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return versionLines() > before; }));
  EXPECT_NE(views_.console.find("engine set up in"), std::string::npos);
  EXPECT_EQ(desktop_.quits, 0);
  EXPECT_EQ(desktop_.relaunches, 0);  // the engine folder was found in this run already
}

TEST_F(EngineSetupTest, MissingSystemPackagesAreOfferedThroughThePackageInstaller) {
  useInstaller(3, "ClamAV is not installed; install the Debian packages with: sudo apt install clamav clamdscan");
  launchWithoutAnEngine();
  const auto before = versionLines();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return views_.shownSheet() == tags::kInstallPackages; }));
  EXPECT_NE(views_.sheets.back().informativeText.find("sudo apt install clamav clamdscan"), std::string::npos);
  views_.answer(1);
  ASSERT_EQ(packages_.installed, (std::vector<std::vector<std::string>>{{"clamav", "clamdscan"}}));
  // Then the installer again, and the engine check.
  ASSERT_TRUE(runUntil([&] { return versionLines() > before; }));
  EXPECT_NE(views_.console.find("ready"), std::string::npos);
  EXPECT_NE(views_.console.find("Installing 2 packages"), std::string::npos);
}

TEST_F(EngineSetupTest, WithoutAPackageInstallerTheSheetShowsTheAptCommand) {
  useInstaller(3, "ClamAV is not installed: sudo apt install clamav");
  packages_.available = false;
  launchWithoutAnEngine();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return views_.answers.size() == 1 && views_.sheets.size() == 2; }));
  EXPECT_EQ(views_.shownSheet(), tags::kMissingEngine);
  EXPECT_NE(views_.sheets.back().informativeText.find("sudo apt install clamav"), std::string::npos);
  EXPECT_TRUE(packages_.installed.empty());
  views_.answer(0);
  EXPECT_EQ(desktop_.quits, 1);
}

TEST_F(EngineSetupTest, AFailedSetUpAsksAgainAndSaysWhy) {
  useInstaller(1, "cannot write /home/u/.local/share/korvane/engine: No space left on device");
  launchWithoutAnEngine();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return views_.sheets.size() == 2; }));
  EXPECT_EQ(views_.shownSheet(), tags::kMissingEngine);
  EXPECT_NE(views_.sheets.back().informativeText.find("No space left on device"), std::string::npos);
  EXPECT_NE(views_.console.find("No space left on device"), std::string::npos);
}

// The set-up asked for while an engine works (Alt held, or the old-engine
// sheet): its failure leaves that engine in use and says so, with no sheet
// whose Escape would quit.
TEST_F(EngineSetupTest, AFailedSetUpKeepsTheWorkingEngine) {
  useInstaller(3, "ClamAV is not installed: sudo apt install clamav");
  launchAskingForAnEngine();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return views_.status() == strings::text("ENGINE_SETUP_FAILED_KEEPING"); }));
  EXPECT_EQ(views_.sheets.size(), 1u) << "no other sheet";
  EXPECT_NE(views_.console.find("sudo apt install clamav"), std::string::npos);
  EXPECT_TRUE(packages_.installed.empty());
  EXPECT_TRUE(controller_->utils().usableEngineKnown());
  EXPECT_EQ(controller_->utils().enginePath(), engine_->prefix());
  EXPECT_FALSE(controller_->startingUp());
  EXPECT_EQ(desktop_.quits, 0);
}
