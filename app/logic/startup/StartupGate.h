#pragma once
// Start-up and engine gating of the main application: the disclaimer once per
// build, the engine callbacks and their sheets, the two passes of
// continueStartup, the donation reminder, and the "korvane://update" request
// that puts a check for a new version of the application before everything.
//
// Sheets are shown one at a time, in the order asked for; each one's end runs
// sheetDidEnd with its tag and result.
#include <cstdint>
#include <deque>
#include <string>

#include "app/logic/startup/SheetView.h"
#include "app/logic/startup/StartupActions.h"
#include "app/logic/views/StatusLine.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class StartupGate {
 public:
  static constexpr const char* kUpdateUrl = "korvane://update";
  static constexpr const char* kNeedDefinitionsStatus = "You need to update the DB";

  // buildNumber: this program's build ("CFBundleVersion").
  StartupGate(core::KVUtils& utils, SheetView& sheets, StatusLine& status, StartupActions& actions,
              std::int64_t buildNumber);

  // ---- launching, in the order the program drives it ----
  void applicationWillFinishLaunching(bool altHeld);
  void applicationDidFinishLaunching();
  // A URL handed to the program (at launch or later, from a second start).
  void getUrl(const std::string& url);
  // The check for a new version of the application has ended.
  void applicationUpdateCheckEnded(bool updateFound);

  // ---- engine callbacks ----
  void engineNotFound();
  // The engine-missing sheet again, saying why the set-up did not lead to an engine.
  void engineStillMissing(const std::string& why);
  // The system's ClamAV packages are missing and can be installed.
  void offerPackages(const std::string& which);
  // The program on disk is newer than the one running.
  void offerRelaunch();
  void engineFoundWithVersionString(const std::string& version);
  // No signature at all: asked once a run (update now, go on without, or the
  // offline instructions); after that the program goes on without definitions.
  // status: what the status line says meanwhile.
  void needToUpdateDB(const std::string& status = kNeedDefinitionsStatus);
  // The update asked for did not start; usableEngine: the engine in use can scan.
  void updateDeclined(bool usableEngine);
  // Start-up passes without usable definitions: every command that can work
  // does, and what waited for definitions is dropped.
  void goOnWithoutDefinitions();
  void needToUpdateEngineDisplayVersionString(const std::string& version);
  void continueStartup();

  void sheetDidEnd(const std::string& tag, int result);

  bool startingUp() const { return startingUp_; }
  // The one fact every Start Scan follows: the latest engine check found an
  // engine with definitions. While it is false, why not, in words.
  bool engineUsable() const { return engineUsable_; }
  std::string whyEngineUnusable() const;
  bool forceKorvaneUpdateCheck() const { return forceKorvaneUpdateCheck_; }
  bool enableBetaUpdates() const { return enableBetaUpdates_; }
  bool panickingForNewEngine() const { return panickingForNewEngine_; }
  bool beenPromptedToUpdateEngine() const { return beenPromptedToUpdateEngine_; }
  bool scanImmediatelyAfterDefsUpdate() const { return scanImmediatelyAfterDefsUpdate_; }
  void setScanImmediatelyAfterDefsUpdate(bool scan) { scanImmediatelyAfterDefsUpdate_ = scan; }
  // A sheet is on screen.
  bool sheetShown() const { return sheetShown_; }

 private:
  void present(const std::string& tag, const std::string& informativeText = {});
  void setEngineUsable(bool usable, const char* whyNotKey);
  void showNextSheet();
  void runDonationReminder();
  void acceptLicence();

  core::KVUtils& utils_;
  SheetView& sheets_;
  StatusLine& status_;
  StartupActions& actions_;
  std::int64_t buildNumber_;

  bool startingUp_ = true;
  bool engineUsable_ = false;
  std::string whyEngineUnusable_;
  bool forceKorvaneUpdateCheck_ = false;
  bool enableBetaUpdates_ = false;
  bool panickingForNewEngine_ = false;
  bool beenPromptedToUpdateEngine_ = false;
  bool scanImmediatelyAfterDefsUpdate_ = false;
  bool sheetShown_ = false;
  bool definitionsAsked_ = false;
  std::string shownTag_;
  std::deque<std::pair<std::string, std::string>> waitingSheets_;  // tag, informative text
};

}  // namespace korvane::app
