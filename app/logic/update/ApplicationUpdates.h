#pragma once
// The main application's checks for a new version of itself. Automatic ones
// run only while the user allows them ("SelfUpdateAutomaticChecks"; absent
// means off, so the feed is never contacted unasked): one after start-up has
// passed, then at most one a day, counted from the time of the last check
// kept in the preferences. They say nothing unless a new version is found,
// which also goes out as a desktop notification, as the window may be hidden.
// A check the user asks for (the menu's command, "korvane://update") always
// says its result in the console and the status line. One check runs at a
// time; a request made while one runs is answered by that check.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/startup/ApplicationUpdateCheck.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/StatusLine.h"
#include "core/selfupdate/CheckSchedule.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVPreferences;
}

namespace korvane::app {

class ApplicationUpdates {
 public:
  // The feed parameters of a check (the beta channel, the system profile when allowed).
  using Parameters = std::function<std::vector<FeedParameter>()>;
  using Ended = std::function<void(bool updateFound)>;
  using Notify = std::function<void(const std::string& text)>;
  struct Views {
    StatusLine& status;
    Console& console;
  };

  // notify: posts a desktop notification; none: nothing is posted.
  ApplicationUpdates(RunLoop& mainThread, core::KVPreferences& preferences, Views views, Parameters parameters,
                     Notify notify = {});
  ~ApplicationUpdates();
  ApplicationUpdates(const ApplicationUpdates&) = delete;
  ApplicationUpdates& operator=(const ApplicationUpdates&) = delete;

  // None: every check finds nothing, without contacting anyone.
  void setCheck(ApplicationUpdateCheck* check) { check_ = check; }
  // The wall clock of the last check's record (tests); the system's until set.
  void setClock(selfupdate::CheckSchedule::Clock now);

  // Start-up has passed: automatic checks begin when allowed.
  void startupPassed();
  // The preferences were saved: automatic checks start or stop with the setting.
  void settingsSaved();
  // A check the user asked for; ended, when given, runs on the main thread
  // with the answer, whatever it was.
  void checkForUpdates(Ended ended = {});

  bool checking() const { return checking_; }
  bool automaticChecksAllowed() const;
  const selfupdate::CheckSchedule& schedule() const { return schedule_; }

 private:
  void checkAutomatically();
  void check(bool userAsked, Ended ended);
  void finished(bool found, const std::string& message);
  void say(const std::string& text);
  void recordCheckTime();

  RunLoop& mainThread_;
  core::KVPreferences& preferences_;
  Views views_;
  Parameters parameters_;
  Notify notify_;
  ApplicationUpdateCheck* check_ = nullptr;
  selfupdate::CheckSchedule::Clock now_ = &plist::Date::now;
  selfupdate::CheckSchedule schedule_;
  bool startupPassed_ = false;
  bool checking_ = false;
  bool userAsked_ = false;  // the running check's result is to be said
  std::vector<Ended> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::app
