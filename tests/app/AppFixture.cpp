/*
 * Builds an application controller around scripted views and a scripted desktop, with its files
 * kept under one temporary folder. A test first adjusts services_, networkUp_ or the stored
 * preferences, then makes or launches the controller, because makeController() takes these
 * settings at that moment. Preferences are written and read back through separate handles,
 * independent of the controller's own.
 */
#include "tests/app/AppFixture.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"

namespace korvane::test {

// dir_ is declared before xdg_, so the folder exists when the private XDG home is set up inside
// it.
AppFixture::AppFixture() : xdg_(dir_.path()) {
  strings::setProgramTable("korvane");
  services_.lifecycle = &desktop_;
  services_.workspace = &desktop_;
  services_.feedback = &desktop_;
  services_.instructionsPage = dir_ / "instructions.html";
  services_.donationPage = "https://example.invalid/donate";
}

// The controller goes first, while the engine folder, the loop and the views it was given still
// exist.
void AppFixture::TearDown() {
  controller_.reset();
  engine_.reset();
}

void AppFixture::installEngine() {
  engine_ = std::make_unique<TestEngine>(dir_ / "engine");
  engine_->answerVersionWith(std::string(kVersionLine));
  storeInDomain(core::keys::kPathToClamav, plist::Value(engine_->prefix()));
}

app::AppController& AppFixture::makeController() { return makeController(loop_); }

app::AppController& AppFixture::makeController(RunLoop& loop) {
  core::KVUtils::Environment environment;
  environment.programIdentifier = identifiers::kApp;
  environment.application = {"korvane", "0.1.0"};
  environment.systemVersionFile = dir_ / "no-SystemVersion.plist";
  // Candidates beneath dir_ keep an engine installed on the machine from being picked up by a
  // test.
  environment.systemCandidates = {{dir_ / "sys/one", dir_ / "sys/one.log"}};
  // Both tables are written without any route, the first with its column header alone. With
  // networkUp_ true the environment keeps its default reachability.
  if (!networkUp_) {
    const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
    writeFile(dir_ / "route", header);
    writeFile(dir_ / "ipv6_route", "");
    environment.reachability = net::Reachability(dir_ / "route", dir_ / "ipv6_route");
  }
  // One ScriptedViews object plays all eight view roles, so a test finds everything shown in one
  // place.
  app::AppController::Views views{views_, views_, views_, views_, views_, views_, &views_, &views_};
  controller_ = std::make_unique<app::AppController>(loop, std::move(environment), kBuild, views, services_);
  return *controller_;
}

void AppFixture::storeInDomain(const std::string& key, const plist::Value& value) {
  prefs::UserDefaults defaults(identifiers::kApp);
  defaults.set(key, value);
  // A failed assertion returns from this function only; the calling test goes on unless it checks
  // for the failure itself.
  ASSERT_FALSE(defaults.synchronize().has_value());
}

std::optional<plist::Value> AppFixture::readFromDomain(const std::string& key) {
  // The folder is named outright, so it has to match where the private XDG home puts the
  // configuration.
  prefs::UserDefaults defaults(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane"));
  return defaults.object(key);
}

void AppFixture::launch(bool altHeld) {
  // A controller made earlier by the test is kept. The wait below turns loop_, even if that
  // controller was given another loop.
  if (!controller_) makeController();
  controller_->applicationWillFinishLaunching(altHeld);
  controller_->applicationDidFinishLaunching();
  // Start-up can stop at a sheet that needs an answer, so waiting for startingUp() alone could run
  // into the time limit.
  ASSERT_TRUE(runUntil([&] { return !views_.answers.empty() || !controller_->startingUp(); }));
}

}  // namespace korvane::test
