#pragma once
// Builds the main application: the run loop on Qt's event loop, the desktop
// services, the main window and its views, and the controller over them; and
// connects the window's commands to the controller.
#include <memory>
#include <string>
#include <vector>

#include "app/logic/AppController.h"
#include "app/logic/AppLifecycle.h"
#include "app/logic/commands/CommandTable.h"
#include "app/logic/commands/ToolbarItems.h"
#include "app/logic/commands/WindowCommands.h"
#include "desktop/LaunchRequest.h"

namespace korvane::desktop {
class QtRunLoop;
class QtAlerts;
class FreedesktopNotifications;
class DesktopWorkspace;
class QtSystemFeedback;
class DBusDistributedNotifications;
class TerminationSignals;
class LauncherEntryIcon;
class QuarantineHost;
}  // namespace korvane::desktop

namespace korvane::app {

class ActionTable;
class FloatingPathWindow;
class InfectedTable;
class MainToolbar;
class AutostartLoginItem;
class PrefsWindow;
class FeedUpdateCheck;
class PackageKitPackages;
class MainWindow;
class MainWindowViews;
class SourceListModel;

class AppComposition final : public AppLifecycle, public WindowCommands {
 public:
  struct Options {
    std::int64_t buildNumber = 0;
    std::string shortVersion;
    // For tests: the system's engine folders and the preferences store.
    std::optional<std::vector<core::KVUtils::Candidate>> systemCandidates;
    std::shared_ptr<prefs::DomainStore> store;
  };

  explicit AppComposition(Options options);
  ~AppComposition() override;

  // Shows the window and runs the two halves of launching; the request's URLs
  // and files are handed over in between, as the desktop would deliver them.
  void launch(const desktop::LaunchRequest& request, bool altHeld);
  // A later start handed its request over.
  void handOver(const desktop::LaunchRequest& request);
  void bringForward();

  MainWindow& window() { return *window_; }
  AppController& controller() { return *controller_; }
  ActionTable& actions() { return *actions_; }
  MainToolbar& toolbar() { return *toolbar_; }
  SourceListModel& sourceModel() { return *sourceModel_; }
  InfectedTable& infectedTable() { return *infectedTable_; }
  desktop::LauncherEntryIcon& icon() { return *icon_; }
  // The preferences window once it has been opened.
  PrefsWindow* prefsWindow() const { return prefsWindow_.get(); }
  bool relaunchRequested() const { return relaunchRequested_; }

  void quit() override;
  void relaunch() override;

  // Runs a command as the window's menus do, or an item as the toolbar does:
  // checked against its rule first (a beep when it is disabled).
  void perform(Command command, bool altHeld = false);
  void performToolbarItem(ToolbarItem item, bool altHeld = false);
  // Opens "Customize Toolbar…"; the layout chosen is kept in the preferences.
  void customizeToolbar();
  CommandContext commandContext() const;

  // ---- WindowCommands ----
  void showAddPanel() override;
  void showFloatingPath(PathList list, std::size_t row, const std::string& path) override;
  void hideFloatingPath() override;
  void showQuarantine() override;
  desktop::QuarantineHost& quarantine() { return *quarantine_; }

 private:
  std::vector<std::size_t> selectedSourceRows() const;
  void buildCommands();

  std::unique_ptr<desktop::QtRunLoop> loop_;
  std::unique_ptr<desktop::QtAlerts> alerts_;
  std::unique_ptr<desktop::FreedesktopNotifications> notifications_;
  std::unique_ptr<desktop::DesktopWorkspace> workspace_;
  std::unique_ptr<desktop::QtSystemFeedback> feedback_;
  std::unique_ptr<desktop::DBusDistributedNotifications> distributed_;
  std::unique_ptr<desktop::LauncherEntryIcon> icon_;
  std::unique_ptr<MainWindow> window_;
  ActionTable* actions_ = nullptr;
  MainToolbar* toolbar_ = nullptr;
  FloatingPathWindow* floatingPath_ = nullptr;
  std::unique_ptr<MainWindowViews> views_;
  std::unique_ptr<FeedUpdateCheck> updateCheck_;
  std::unique_ptr<PackageKitPackages> packages_;
  std::unique_ptr<AutostartLoginItem> loginItem_;
  std::unique_ptr<PrefsWindow> prefsWindow_;
  std::unique_ptr<AppController> controller_;
  SourceListModel* sourceModel_ = nullptr;
  InfectedTable* infectedTable_ = nullptr;
  std::unique_ptr<desktop::QuarantineHost> quarantine_;
  std::unique_ptr<desktop::TerminationSignals> termination_;
  bool relaunchRequested_ = false;
  bool quitting_ = false;
};

}  // namespace korvane::app
