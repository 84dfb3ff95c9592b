#pragma once
// The main application's infected list and the commands on it: quarantine,
// move to the Trash, put back, reveal, exclude from future scans, the
// floating path window, removing records, copying them. The rules are the
// shared core::InfectedFileActions; this adds the selection, the badge and
// the window. Main thread only.
//
// The selection is kept as list rows in the order the user selected them.
// A command that changes which rows exist clears it. With a run loop, the
// moves' file-system work runs on one worker and the records change when
// each move ends; a record whose move is under way counts as busy.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefs/DomainStore.h"
#include "app/logic/commands/WindowCommands.h"
#include "app/logic/infected/InfectedTableView.h"
#include "app/logic/views/Console.h"
#include "core/infected/FileWorkQueue.h"
#include "core/infected/InfectedFileActions.h"
#include "core/infected/InfectedList.h"
#include "desktop/ports/ApplicationIcon.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVAlertPresenter;
class KVUtils;
}  // namespace korvane::core

namespace korvane::app {

class InfectedListController final : private core::InfectedActionFeedback {
 public:
  struct Services {
    core::KVAlertPresenter* alerts = nullptr;                        // the mail question; none counts as "NO"
    desktop::SystemFeedback* feedback = nullptr;                     // the beep of a failed move
    desktop::Workspace* workspace = nullptr;                         // reveal
    desktop::ApplicationIcon* icon = nullptr;                        // the badge
    std::function<prefs::CommitError()> savePrefs;                   // after an exclusion was added; why it failed
    std::function<std::tm()> localTime;                              // none: the clock (quarantine stamps)
    std::function<fs::TrashResult(const std::string&)> moveToTrash;  // none: the freedesktop Trash
    RunLoop* mainThread = nullptr;                                   // none: moves run on the caller's thread
    std::function<void()> movesEnded;  // the last move under way ended: revalidate the commands
  };

  // view and window may be missing (no table shown, no path window).
  InfectedListController(core::KVUtils& utils, InfectedTableView* view, WindowCommands* window, Console& console,
                         Services services);
  InfectedListController(const InfectedListController&) = delete;
  InfectedListController& operator=(const InfectedListController&) = delete;

  core::InfectedList& list() { return list_; }
  const core::InfectedList& list() const { return list_; }
  core::InfectedFileActions& actions() { return actions_; }

  // ---- during a scan ----
  // Records a detection (tagging the file); true when a record was added.
  bool recordDetection(const std::string& path, const std::string& infectionName);
  // Quarantines the record of path (the one a detection just listed); its
  // move is queued behind the ones before it.
  bool quarantineDetection(const std::string& path);
  // The badge shows count (when the desktop shows badges).
  void showBadge(std::int64_t count);

  // ---- the selection ----
  void selectionChanged(std::vector<std::size_t> rows);
  const std::vector<std::size_t>& selectedRows() const { return selected_; }
  bool hasSelection() const { return !selected_.empty(); }
  // At least one selected record is where it was found (and not moving).
  bool selectionQuarantinable() const;
  // At least one selected record has somewhere to go back to (and is not moving).
  bool selectionCanBePutBack() const;
  bool empty() const { return list_.empty(); }

  // ---- commands ----
  void quarantineFile();
  void deleteFile();
  void putBack();
  void revealInFinder();
  void excludeFilesFromFutureScans();
  void showInfectedPath();
  void hideFloatingPathWindow();
  void removeSelectedFromInfectedList();
  void clearInfectedList();
  // The selected records as clipboard text; none when nothing is selected.
  std::optional<std::string> copyText() const;
  // copyText() onto the clipboard; beeps when nothing is selected.
  void copy();

 private:
  void beep() override;
  void explain(const std::string& text) override;
  void forgetSelection();

  core::KVUtils& utils_;
  InfectedTableView* view_;
  WindowCommands* window_;
  Console& console_;
  Services services_;
  core::InfectedList list_;
  core::FileWorkQueue fileWork_;  // before the actions, which hand it their moves
  core::InfectedFileActions actions_;
  std::vector<std::size_t> selected_;
};

}  // namespace korvane::app
