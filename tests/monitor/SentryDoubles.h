/*
 * Lets a test drive the monitor's logic without a daemon, a tray or a desktop: calls are noted in
 * public containers and counters, and answers come from public fields. A test sets the fields,
 * runs the logic and then reads what was noted. Little here reacts by itself: starting, stopping
 * and restarting clamd flip one flag, and preferences stored through the core can be read back.
 * Incoming events are the test's to hand in, through the handler or the observers the logic
 * registered. Nothing is locked, so the doubles belong on one thread.
 */
#pragma once
// Scripted stand-ins for what the monitor's logic talks to: the core, the
// tray's status view, inter-process notifications, the workspace, system
// feedback and the program.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/MountEvents.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/lifecycle/SentryProgram.h"
#include "monitor/logic/status/StatusView.h"

namespace korvane::test {

class ScriptedCore final : public monitor::SentryCore {
 public:
  void setup() override { calls.push_back("setup"); }
  void checkEngine() override { calls.push_back("checkEngine"); }
  void updateDefs() override { calls.push_back("updateDefs"); }
  // Takes effect at once, so the next isClamdRunning() answers true. A test of a clamd that stays
  // down has to set clamdRunning back to false after this call.
  void startClamd() override {
    calls.push_back("startClamd");
    clamdRunning = true;
  }
  void quitClamd() override {
    calls.push_back("quitClamd");
    clamdRunning = false;
  }
  // The question is logged like the commands, so a test that compares the whole of calls must
  // reckon with these entries too.
  bool isClamdRunning() override {
    calls.push_back("isClamdRunning");
    return clamdRunning;
  }
  void restartClamd() override {
    calls.push_back("restartClamd");
    clamdRunning = true;
  }
  std::optional<std::string> ownClamdSocket() const override { return clamdSocket; }
  // Holds just what setScanning() stored: scanFiles() does not raise it and stopScan() does not
  // lower it, so a test plays the course of a scan by itself.
  bool scanning() const override { return scanning_; }
  void setScanning(bool scanning) override { scanning_ = scanning; }
  bool updating() const override { return updating_; }
  void setUpdating(bool updating) override { updating_ = updating; }
  void prepareScanExclusions() override { calls.push_back("prepareScanExclusions"); }
  std::vector<core::PathFilter> counterExcludes() const override { return excludes; }
  void scanFiles(const std::vector<std::string>& paths) override { scans.push_back(paths); }
  // Goes into both lists: scanFiles(a) and then this with b leaves scans as a, b and clamscanScans
  // as b alone.
  void scanFilesWithClamscan(const std::vector<std::string>& paths) override {
    scans.push_back(paths);
    clamscanScans.push_back(paths);
  }
  void stopScan() override { calls.push_back("stopScan"); }
  std::optional<std::string> quarantineFolder() override { return quarantine; }
  std::string scanLogPath() const override { return scanLog; }
  std::string updateLogPath() override { return updateLog; }
  // Both slashes count: "/home/u/Mail/x" is mail, while the folder "/home/u/Mail" itself is not.
  bool looksLikeMail(const std::string& path) const override { return path.find("/Mail/") != std::string::npos; }
  bool isFileInTrash(const std::string& path) const override { return path.find("/Trash/") != std::string::npos; }
  // With a key at 1 in ownPrefs and 2 in prefs the answer is 1; once the own entry is removed it
  // is 2, and with neither it is empty.
  std::optional<plist::Value> preference(const std::string& key) const override {
    // The monitor's own domain first, as its search list has it.
    if (auto own = ownPrefs.find(key); own != ownPrefs.end()) return own->second;
    auto it = prefs.find(key);
    if (it == prefs.end()) return std::nullopt;
    return it->second;
  }
  void storeOwnPreference(const std::string& key, plist::Value value) override { ownPrefs[key] = std::move(value); }
  // Keys that are not stored are passed over, and a shared value under the same key stays and
  // shows through again.
  void removeOwnPreferences(const std::vector<std::string>& keys) override {
    for (const std::string& key : keys) ownPrefs.erase(key);
  }
  // The shared domain is prefs, as preference() reads it.
  void storeSharedRecord(const std::string& key, plist::Value value) override { prefs[key] = std::move(value); }
  void notify(const std::string& message) override { notifications.push_back(message); }

  std::size_t count(const std::string& call) const;

  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> scans;
  std::vector<std::vector<std::string>> clamscanScans;  // also in scans
  std::optional<std::string> clamdSocket;
  std::vector<std::string> notifications;
  std::vector<core::PathFilter> excludes;
  std::optional<std::string> quarantine;
  std::string scanLog = "/nonexistent/KorvaneSentry-scan.log";
  std::string updateLog = "/nonexistent/freshclam.log";
  std::map<std::string, plist::Value> prefs;
  std::map<std::string, plist::Value> ownPrefs;
  // Starts as true, so a test of the start from nothing must clear it first.
  bool clamdRunning = true;

 private:
  bool scanning_ = false;
  bool updating_ = false;
};

class ScriptedStatus final : public monitor::StatusView {
 public:
  // Images are kept in order, so a test can check the sequence; the other setters keep the last
  // value alone.
  void showImage(monitor::StatusImage image) override { images.push_back(image); }
  void setAnimation(monitor::Animation a) override { animation = a; }
  void setWatchedFolders(const std::vector<std::string>& titles) override { folders = titles; }
  void stateChanged() override { ++changes; }
  void setAlert(bool on) override { alert = on; }
  void stopAnimation() override { animation = monitor::Animation::None; }

  std::vector<monitor::StatusImage> images;
  monitor::Animation animation = monitor::Animation::None;
  std::vector<std::string> folders;
  int changes = 0;
  bool alert = false;
};

class ScriptedNotifications final : public desktop::DistributedNotifications {
 public:
  // Only noted: observers registered under the same name are not called by a post.
  bool post(const std::string& name, const std::string& sender) override {
    posted.emplace_back(name, sender);
    return true;
  }
  // One name may have several observers; they are kept in the order they were added.
  void observe(const std::string& name, Observer observer) override { observers[name].push_back(std::move(observer)); }
  void removeAllObservers() override { observers.clear(); }
  // Delivers name as if another program had posted it.
  void deliver(const std::string& name, const std::string& sender = "KorvaneMainApp");

  std::vector<std::pair<std::string, std::string>> posted;
  std::map<std::string, std::vector<Observer>> observers;
};

class ScriptedWorkspace final : public desktop::Workspace {
 public:
  void openFile(const std::string& path, Done done = {}) override;
  void openUrl(const std::string& url, Done done = {}) override;
  void reveal(const std::vector<std::string>& paths) override { revealed = paths; }
  bool launchSuiteProgram(const std::string& executableName, const std::vector<std::string>& args = {}) override;

  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  std::vector<std::string> launched;
  bool launchSucceeds = true;
};

class ScriptedFeedback final : public desktop::SystemFeedback {
 public:
  void beep() override { ++beeps; }
  void requestAttention() override {}
  bool playCompletionSound() override { return false; }
  int beeps = 0;
};

// Mount events the test hands in itself.
class ScriptedMounts final : public desktop::MountEvents {
 public:
  // A second subscribe() replaces the handler, while the count goes on growing; unsubscribe() does
  // not lower it, so it tells how often the logic subscribed anew.
  bool subscribe(Handler h) override {
    ++subscriptions;
    handler = std::move(h);
    return true;
  }
  void unsubscribe() override { handler = nullptr; }
  int subscriptions = 0;
  // Empty before subscribe() and after unsubscribe(), so a test should hand in an event only
  // between the two.
  Handler handler;
};

class ScriptedProgram final : public monitor::SentryProgram {
 public:
  // Returns to its caller, unlike the end of a real process, so code after a quit still runs and a
  // second call shows as 2.
  void terminate() override { ++terminated; }
  // The attempt is counted even when relauncherStarts makes it fail.
  bool startRelauncher() override {
    ++relaunchers;
    return relauncherStarts;
  }
  // Goes by the key's presence in owners, so a name loses its owner when its entry is erased.
  bool busNameHasOwner(const std::string& name) override { return owners.count(name) > 0; }

  int terminated = 0;
  int relaunchers = 0;
  bool relauncherStarts = true;
  std::map<std::string, bool> owners;
};

}  // namespace korvane::test
