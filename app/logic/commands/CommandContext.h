#pragma once
// The state the enabling rules of menus and toolbar read. It is gathered
// afresh for every validation; nothing of it is remembered.

namespace korvane::app {

struct CommandContext {
  bool startingUp = true;
  // The latest engine check found an engine with definitions (StartupGate::engineUsable).
  bool engineUsable = false;
  // the core controller's flags
  bool scanning = false;
  bool paused = false;
  bool updating = false;
  // the source list
  bool sourceSelection = false;
  // the infected list
  bool infectedSelection = false;
  bool quarantinable = false;  // a selected record is still where it was found (empty status)
  bool putBackable = false;    // a selected record has an original place other than where it is now
  bool infectedListEmpty = true;
  bool quarantineFolderSet = false;  // the preference "QuarantineFolder"
  // files and processes
  bool scanLogExists = false;
  bool updateLogExists = false;
  bool sentryRunning = false;
  // the focused list or console, for Copy and Select All
  bool focusHasSelection = false;
  bool focusHasItems = false;
};

}  // namespace korvane::app
