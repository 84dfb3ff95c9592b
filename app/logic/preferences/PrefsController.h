#pragma once
// The preferences window's controller: opening it on the saved values, the
// pane shown, the quarantine folder chooser, Save with its two corrections
// and its side effects, and Cancel. The window's edits live in an edit
// session of the store, apart from the store's own pending values, so Save
// writes just them and Cancel drops them all.
//
// Saving: (1) the monitor set both to quarantine and to trash gets neither;
// (2) no quarantine folder switches quarantining off, for scans and the
// monitor; the edits are written; the window hides; after 1 s the monitor is
// told to restart; the schedules are rewritten; the monitor's login item is
// added (and the monitor started) or removed; the update log path is read
// again. A save that cannot be written keeps the window open with its edits
// and runs none of the side effects.
//
// The window writes only the keys its user changed. A change saved from
// elsewhere meanwhile (an exclusion added from the infected list) shows in
// the window at once; where the window edited the same list, the outside
// additions are appended to the window's list (OutsideListChanges).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefs/DomainStore.h"
#include "app/logic/preferences/LoginItem.h"
#include "app/logic/preferences/OutsideListChanges.h"
#include "app/logic/preferences/PreferenceList.h"
#include "app/logic/preferences/PrefsPanes.h"
#include "app/logic/preferences/PrefsWindowView.h"
#include "app/logic/startup/ApplicationUpdateCheck.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVUtils;
}
namespace korvane::desktop {
class Workspace;
}
namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

class Console;
class LogCommands;
class ScheduleController;
class SentryControl;

class PrefsController {
 public:
  struct Parts {
    core::KVUtils& utils;
    RunLoop& mainThread;
    Console& console;
    LogCommands& logs;
    SentryControl& sentry;
    ScheduleController& schedule;
    LoginItem* loginItem = nullptr;           // none: the login item is left alone
    desktop::Workspace* workspace = nullptr;  // none: nothing opens
    std::string regexTutorialPage;            // the shipped page on regular expressions
    std::function<void()> saved;              // after every save, with the other side effects
  };
  // Makes the window the first time it is opened; none when it cannot be made.
  using WindowFactory = std::function<PrefsWindowView*(PrefsController& controller)>;
  using ProfileSource = std::function<std::vector<FeedParameter>()>;

  static constexpr std::chrono::milliseconds kSentryRestartDelay{1000};

  explicit PrefsController(Parts parts);
  ~PrefsController();
  PrefsController(const PrefsController&) = delete;
  PrefsController& operator=(const PrefsController&) = delete;

  void setWindowFactory(WindowFactory factory) { factory_ = std::move(factory); }
  // What the self-update check would send as the system profile.
  void setProfileSource(ProfileSource source) { profileSource_ = std::move(source); }

  // ---- the application's entry points ----
  void openPrefs();
  // openPrefs, then the monitor's pane (the monitor asked for it).
  void openPrefsFromSentry();
  void savePrefs();
  void revertPrefs();
  // The save of an exclusion made from the infected list, without the
  // window: its commit and the side effects, as after Save.
  prefs::CommitError savePrefsWithoutWindow();  // why it failed, if it did
  bool prefsWindowLoaded() const { return view_ != nullptr; }

  // ---- the window's ----
  void changeView(const std::string& identifier);
  void openSentryPrefs();
  PrefsPane currentPane() const { return pane_; }
  const std::string& quarantinePathForGUI();
  void setQuarantinePathForGUI(std::string path) { quarantinePathForGUI_ = std::move(path); }
  // The folder chooser; its answer goes to quarantineFolderChosen.
  void setQuarantineFolder();
  void quarantineFolderChosen(const std::string& path);
  void openQuarantineFolder();
  void openScanLog();
  void openUpdateLog();
  void openRegexTutorial();

  prefs::EditSession& session() { return *session_; }
  // The file the window's values are read from (what another program's save changes).
  std::string storeFile() const;
  const std::shared_ptr<prefs::EditSession>& sessionHandle() const { return session_; }
  // The system profile taken when the window was first opened; take it now
  // if it has not been taken yet (a check for a new version sends it).
  const std::vector<FeedParameter>& systemProfileInformationArray(bool takeNow = false);

 private:
  void applyCorrections(const std::function<std::optional<plist::Value>(const std::string&)>& read,
                        const std::function<void(const std::string&, plist::Value)>& write);
  void applySideEffects();

  Parts parts_;
  std::shared_ptr<prefs::EditSession> session_;
  OutsideListChanges outside_;
  WindowFactory factory_;
  ProfileSource profileSource_;
  PrefsWindowView* view_ = nullptr;
  PrefsPane pane_ = PrefsPane::General;
  std::optional<std::string> quarantinePathForGUI_;
  std::vector<FeedParameter> profile_;
  bool profileTaken_ = false;
  RunLoop::TimerId restartTimer_ = 0;
};

}  // namespace korvane::app
