#pragma once
// The monitor's state flags, shared by its collaborators (all on the main thread).
namespace korvane::monitor {

struct SentryState {
  bool startingUp = true;  // until the first continueStartup
  // Start-up went on without a signature: nothing is watched until an engine
  // check finds definitions (then watching starts as at launch).
  bool waitingForDefinitions = false;
  bool readyToScan = false;       // the dispatcher may start a batch
  bool relaunchingClamd = false;  // the watchdog found clamd down; a start is under way
  bool watching = false;
  bool startWatchingAfterSleep = false;
  bool startWatchingAfterSessionSwitch = false;
  bool quitting = false;
};

}  // namespace korvane::monitor
