#pragma once
// What start-up asks of the rest of the application.
#include <string>

namespace korvane::app {

class StartupActions {
 public:
  virtual ~StartupActions() = default;
  // The first half of launching: the core's workers, the observers.
  virtual void finishLaunchingSetup() = 0;
  virtual void checkEngine() = 0;
  virtual void updateDefinitions() = 0;      // empties the console first
  virtual void installEngine() = 0;          // the engine installer; the engine is checked again afterwards
  virtual void installSystemPackages() = 0;  // the packages the installer named; then the installer again
  virtual void openInstructionsThenQuit() = 0;
  // The page on putting definitions in place without a network; the program goes on.
  virtual void openOfflineInstructions() = 0;
  virtual void openDonationPage() = 0;
  virtual void launchSentry() = 0;
  // Quits (the monitor first, when it runs) and starts the program's new version.
  virtual void relaunchForNewVersion() = 0;
  virtual void checkForApplicationUpdate() = 0;
  // Files handed to the application wait for this (every pass of start-up).
  virtual bool hasDraggedFiles() const = 0;
  virtual void scanDraggedFiles() = 0;
  virtual void scanAfterDefinitionsUpdate() = 0;
  // Without definitions, work that waited for them is dropped, each with a console line.
  virtual void dropDraggedFiles() = 0;
  virtual void dropWaitingScan() = 0;
  // The update a waiting scan asked for did not run: the scan goes on with the definitions in place.
  virtual void scanWithoutUpdate() = 0;
  virtual void quit() = 0;
  virtual void beep() = 0;
};

}  // namespace korvane::app
