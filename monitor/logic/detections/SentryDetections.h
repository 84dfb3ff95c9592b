#pragma once
// Detections in the monitor and its infected list: each detection is listed
// (once per path), turns the status image to the alert image and is
// announced in a notification of its own kind (each replacing the last on
// screen; a click opens the infected-items window). The list's file actions
// are the shared ones (core::InfectedFileActions) under the monitor's policy.
//
// "SentryQuarantineFiles" or "SentryTrashFiles" (the preferences window keeps
// at most one on) act on a newly listed file at once, exactly as the list's
// own commands do; a file that looks like part of a mail store is only listed.
// Quarantine wins should both be on: it can be undone from the list.
//
// With the program's run loop the moves' file-system work runs on one worker,
// in the order asked, so a slow copy never holds the tray; the rows change
// when each move ends.
#include <memory>
#include <string>
#include <vector>

#include "core/infected/FileWorkQueue.h"
#include "core/infected/InfectedFileActions.h"
#include "core/infected/InfectedList.h"
#include "desktop/logs/LogOpener.h"
#include "desktop/ports/Alerts.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/UserNotifications.h"
#include "desktop/ports/Workspace.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/detections/InfectedItemsView.h"
#include "monitor/logic/status/SentryMenus.h"
#include "monitor/logic/status/StatusView.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

struct DetectionPorts {
  SentryCore& core;
  StatusView& status;
  desktop::Alerts& alerts;
  desktop::Workspace& workspace;
  desktop::SystemFeedback& feedback;
  desktop::UserNotifications* notifications;  // none: the core's plain notification, without a click
  RunLoop* loop = nullptr;                    // none: moves run on the caller's thread
};

class SentryDetections {
 public:
  static constexpr const char* kNotificationKind = "detection";

  explicit SentryDetections(DetectionPorts ports);
  ~SentryDetections();
  SentryDetections(const SentryDetections&) = delete;
  SentryDetections& operator=(const SentryDetections&) = delete;

  // The window, once it exists (it is made after the delegate).
  void setView(InfectedItemsView* view) { view_ = view; }

  void infectionFound(const std::string& infectionName, const std::string& path);

  void showInfectionListWindow();
  void showInfectedPath();
  void hideFloatingPathWindow();
  void revealInFinder();
  void deleteFile();
  void quarantineFile();
  void putBack();
  void removeSelectedFromInfectedList();
  void clearInfectedList();
  void selectAll();
  void copy();
  void openScanLog();
  void openKorvaneScanLog();
  void openUpdateLog();

  // For the enabling rules.
  SelectionFacts selectionFacts() const;
  bool infectedWindowIsKey() const { return view_ != nullptr && view_->isKeyWindow(); }
  std::string korvaneScanLogPath() const;

  core::InfectedList& list() { return list_; }
  core::InfectedFileActions& actions() { return actions_; }

 private:
  class Feedback;
  std::vector<std::size_t> selection() const;
  void actAtDetection(std::size_t row, const std::string& path);
  void announce(const std::string& infectionName, const std::string& path);

  DetectionPorts p_;
  std::unique_ptr<Feedback> feedback_;
  core::InfectedList list_;
  core::FileWorkQueue fileWork_;  // before the actions, which hand it their moves
  core::InfectedFileActions actions_;
  desktop::LogOpener logs_;
  InfectedItemsView* view_ = nullptr;
};

}  // namespace korvane::monitor
