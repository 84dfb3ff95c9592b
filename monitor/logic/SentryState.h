#pragma once
// The monitor's state flags, shared by its collaborators (all on the main thread).
namespace korvane::monitor {

struct SentryState {
  bool startingUp = true;         // until the first continueStartup
  bool readyToScan = false;       // the dispatcher may start a batch
  bool relaunchingClamd = false;  // the watchdog found clamd down; a start is under way
  bool watching = false;
  bool startWatchingAfterSleep = false;
  bool startWatchingAfterSessionSwitch = false;
  bool quitting = false;
};

}  // namespace korvane::monitor
