/*
 * Turns the controller's callbacks into data that a test can read afterwards. Callbacks that pass
 * through the private recorder leave a line of text starting with the callback's name, so events
 * can be counted or found by prefix, and where the text drops part of an argument the full value
 * goes into a typed field. Progress callbacks come often and only store their values. A second
 * class does the same for desktop notifications. Settings and results are public fields, which a
 * test fills in and inspects directly.
 */
#pragma once
// A user interface for the controller's tests: records every callback (each
// must arrive on the loop's thread) and answers the queries as configured.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/KVAlertPresenter.h"
#include "core/controller/KVNotifier.h"
#include "core/controller/KVUtilsDelegate.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::test {

class ScriptedDelegate : public core::KVUtilsDelegate {
 public:
  explicit ScriptedDelegate(RunLoop& loop) : loop_(loop) {}

  void scanStarted() override { record("scanStarted"); }
  void scanFinishedWithStatus(const process::ExitStatus& status) override {
    // The text carries the exit code alone. Whether a signal or a stop request ended the scan can
    // be told only from the status kept in scanStatuses.
    record("scanFinishedWithStatus " + std::to_string(status.code));
    scanStatuses.push_back(status);
    // Calling an empty std::function throws, so a test without a hook is let through here. The
    // status is already stored, so the hook can read it.
    if (onScanFinished) onScanFinished();
  }
  void scanCrashed(const std::string& name, const std::string& reason) override {
    record("scanCrashed " + name + ": " + reason);
  }
  void infectionFound(const std::string& infectionName, const std::string& inFile) override {
    record("infectionFound " + infectionName + " in " + inFile);
  }
  // Leaves no event, so it never shows up in count() or first(). A lastCount of 0 can mean no call
  // at all.
  void updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) override { lastCount = count; }
  void appendToConsole(const std::string& text) override {
    record("appendToConsole");
    console.push_back(text);
  }
  void engineNotFound() override { record("engineNotFound"); }
  void engineFoundWithVersionString(const std::string& version) override {
    record("engineFoundWithVersionString " + version);
  }
  void needToUpdateDB() override { record("needToUpdateDB"); }
  void updateDeclined() override { record("updateDeclined"); }
  void needToUpdateEngineDisplayVersionString(const std::string& version) override {
    record("needToUpdateEngineDisplayVersionString " + version);
  }
  void clamdStarted() override { record("clamdStarted"); }
  void clamdAlreadyRunning() override { record("clamdAlreadyRunning"); }
  void clamdFailedToStart() override { record("clamdFailedToStart"); }
  void updateStarted() override { record("updateStarted"); }
  void updateFinishedWithStatus(const process::ExitStatus& status) override {
    record("updateFinishedWithStatus " + std::to_string(status.code));
    updateStatuses.push_back(status);
  }
  void fileCounterReturned(std::int32_t total, std::uint64_t forCount) override {
    // With total 12 and forCount 3 the event reads "fileCounterReturned 12" and 3 goes to the same
    // position in countNumbers.
    record("fileCounterReturned " + std::to_string(total));
    countNumbers.push_back(forCount);
  }
  void engineAbilitiesChanged(const core::KVEngineAbilities& abilities) override {
    record("engineAbilitiesChanged " + abilities.enginePath);
    // Each call replaces the previous value; the optional stays empty until the first one.
    lastAbilities = abilities;
  }
  void clamdQuit(bool stopped) override { record(std::string("clamdQuit ") + (stopped ? "stopped" : "still running")); }
  void updateProgressWithMessage(const std::string& message) override { messages.push_back(message); }
  void updateProgressWithPercentDone(double percent) override { percentages.push_back(percent); }

  // Reads the field at every call, so a test can change the answer between two scans.
  bool useClamd() override { return clamd; }
  bool wantScanStatusUpdates() override { return true; }
  bool wantUpdatePercentages() override { return true; }

  // The number of recorded events that begin with prefix.
  std::size_t count(const std::string& prefix) const;
  // The first recorded event beginning with prefix ("" when none).
  std::string first(const std::string& prefix) const;

  bool clamd = false;
  std::function<void()> onScanFinished;  // run after each scanFinishedWithStatus is recorded
  std::vector<std::string> events;
  std::vector<std::string> console;
  std::vector<std::string> messages;
  std::vector<double> percentages;
  std::vector<process::ExitStatus> scanStatuses;
  std::vector<process::ExitStatus> updateStatuses;
  std::vector<std::uint64_t> countNumbers;
  std::optional<core::KVEngineAbilities> lastAbilities;
  std::uint64_t lastCount = 0;
  bool offLoopThread = false;

 private:
  void record(std::string event);
  // Held by reference, so the loop must outlive this delegate.
  RunLoop& loop_;
};

class RecordingNotifier : public core::KVNotifier {
 public:
  bool canDeliver() override { return deliverable; }
  // Does not look at deliverable, so an entry made while that is false shows that the caller did
  // not heed canDeliver(). Title "Scan" and message "Done" are kept as "Scan|Done".
  void deliver(const std::string& title, const std::string& message) override {
    delivered.push_back(title + "|" + message);
  }
  bool deliverable = true;
  std::vector<std::string> delivered;
};

}  // namespace korvane::test
