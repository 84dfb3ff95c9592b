/*
 * Calls from the checker land in record(), which appends a Call under mutex_, and a test reads
 * them back through copies. Each setter then goes on to noteSetter(), which counts it and runs
 * afterSetter on the same thread. Definitions and abilities bypass that log and go into their own
 * fields. The queries answer constants, apart from enginePath(), which answers the prefix the test
 * has set.
 */
#pragma once
// A checker delegate that records every call, and on which thread it came.
#include "core/engine/KVEngineCheckerDelegate.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

class RecordingCheckerDelegate : public core::KVEngineCheckerDelegate {
 public:
  struct Call {
    std::string name;
    std::string argument;
    std::thread::id thread;
  };

  explicit RecordingCheckerDelegate(std::string prefix) : prefix_(std::move(prefix)) {}

  void engineNotFound() override { record("engineNotFound"); }
  void engineCheckFailedTryAgain() override { record("engineCheckFailedTryAgain"); }
  void engineFoundWithVersionString(const std::string& version) override {
    record("engineFoundWithVersionString", version);
  }
  void needToUpdateDB() override { record("needToUpdateDB"); }
  void needToUpdateEngine() override { record("needToUpdateEngine"); }
  // Stays false even after the matching setter was called with true: setters are logged, not
  // stored.
  bool updaterNeedsExit1FreshclamFlag() override { return false; }
  void setUpdaterNeedsExit1FreshclamFlag(bool flag) override {
    record("setUpdaterNeedsExit1FreshclamFlag", flag ? "true" : "false");
    noteSetter();
  }
  bool engineSupportsFileListFlag() const override { return false; }
  void setEngineSupportsFileListFlag(bool flag) override {
    record("setEngineSupportsFileListFlag", flag ? "true" : "false");
    noteSetter();
  }
  std::string engineShortVersionString() override { return {}; }
  void setEngineShortVersionString(const std::string& version) override {
    record("setEngineShortVersionString", version);
    noteSetter();
  }
  bool useClamd() const override { return true; }
  std::optional<std::string> enginePath() const override {
    // setPrefix() may change the string from another thread, so the copy is made under the lock.
    std::lock_guard lock(mutex_);
    return prefix_;
  }
  void clamdStarted() override { record("clamdStarted"); }
  void clamdFailedToStart() override { record("clamdFailedToStart"); }
  void clamdProbed(bool running, bool responding) override {
    // For example (true, true) is logged as "running, responding", (true, false) as "running" and
    // (false, false) as "not running".
    record("clamdProbed", std::string(running ? "running" : "not running") + (responding ? ", responding" : ""));
  }
  void clamdQuit(bool stopped) override { record("clamdQuit", stopped ? "stopped" : "still running"); }
  void definitionsFound(const core::KVDefinitions& found) override {
    std::lock_guard lock(mutex_);
    // Replaces the previous result and adds no Call, so has() and calls() can't tell that it came;
    // look at the field instead.
    definitions = found;
  }
  void engineAbilitiesFound(const core::KVEngineAbilities& found) override {
    std::lock_guard lock(mutex_);
    abilities = found;
  }
  std::optional<core::KVEngineAbilities> abilities;
  std::optional<core::KVDefinitions> definitions;

  void setPrefix(std::string prefix) {
    std::lock_guard lock(mutex_);
    prefix_ = std::move(prefix);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    // setters_, definitions and abilities are left as they are, so the count given to afterSetter
    // goes on from before the clear.
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // The names of the calls, in order, with their arguments after a ":" where they have one.
  std::vector<std::string> summary() const;
  bool has(const std::string& name) const;
  // The main-thread reports: everything except the three setters.
  std::size_t reportCount() const;
  // Runs on the checker's thread after each setter, with how many have come:
  // a stand-in engine can wait for what it printed to have been read.
  std::function<void(std::size_t setters)> afterSetter;

 private:
  void record(std::string name, std::string argument = {}) const {
    std::lock_guard lock(mutex_);
    // The id is taken here, on the caller's own thread, before the Call is stored.
    calls_.push_back({std::move(name), std::move(argument), std::this_thread::get_id()});
  }

  void noteSetter() {
    // The atomic increment gives each setter its own number, starting at 1. record() has released
    // mutex_ by now, so the callback may call calls() without a deadlock.
    const std::size_t count = ++setters_;
    if (afterSetter) afterSetter(count);
  }

  mutable std::mutex mutex_;
  std::atomic<std::size_t> setters_{0};
  std::string prefix_;
  mutable std::vector<Call> calls_;
};

}  // namespace korvane::test
