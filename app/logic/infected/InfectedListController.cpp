/*
 * Joins the infected list to the table, the path window, the console and the shared file actions.
 * Detections and commands arrive here; rows or paths go to actions_, which works on list_ and
 * reports back through beep and explain. The rows in selected_ are plain indices into list_, so a
 * change of the list can leave them pointing at other records; quarantining, deleting, removing
 * and clearing therefore drop the selection. The moves' file work goes through fileWork_.
 */
#include "app/logic/infected/InfectedListController.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/controller/KVUtils.h"
#include "core/infected/InfectedListCopy.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {
namespace {

// The environment keeps a pointer to feedback and a runner taken from fileWork, so both have to
// outlive the actions built on it. The controller is the feedback itself, and fileWork_ is
// declared before actions_ and so destroyed after it.
core::InfectedActionsEnvironment environmentFor(core::KVUtils& utils,
                                                const InfectedListController::Services& services,
                                                core::InfectedActionFeedback& feedback, core::FileWorkQueue& fileWork) {
  core::InfectedActionsEnvironment environment;
  environment.policy = core::InfectedListPolicy::mainApplication();
  environment.alerts = services.alerts;
  environment.feedback = &feedback;
  core::useController(environment, utils);
  environment.localTime = services.localTime;
  environment.moveToTrash = services.moveToTrash;
  environment.savePrefs = services.savePrefs;
  environment.runFileWork = fileWork.runner();
  environment.movesEnded = services.movesEnded;
  return environment;
}

// A record found at /home/u/a and now at /q/a can go back; one whose original path is absent,
// empty or equal to its present path has nowhere to go.
bool canBePutBack(const core::InfectedFileRecord& record) {
  return record.originalFilePath && !record.originalFilePath->empty() && *record.originalFilePath != record.filePath;
}

}  // namespace

// The services parameter is moved from here, so the later initialisers read services_; it has to
// stay declared before fileWork_ and actions_.
InfectedListController::InfectedListController(core::KVUtils& utils, InfectedTableView* view,
                                               WindowCommands* window, Console& console, Services services)
    : utils_(utils),
      view_(view),
      window_(window),
      console_(console),
      services_(std::move(services)),
      fileWork_(services_.mainThread),
      actions_(list_, environmentFor(utils_, services_, *this, fileWork_)) {}

// ---- during a scan ----

bool InfectedListController::recordDetection(const std::string& path, const std::string& infectionName) {
  return actions_.recordDetection(path, infectionName).has_value();
}

bool InfectedListController::quarantineDetection(const std::string& path) {
  // The record of this path, not whichever row the table shows last: a
  // sorted table would otherwise move a file that was found earlier.
  const auto row = list_.rowOfPath(path);
  // False when the list has no record of this path, as well as when the actions turn the
  // quarantine down.
  return row && actions_.quarantineFileAtIndex(*row);
}

void InfectedListController::showBadge(std::int64_t count) {
  if (services_.icon && services_.icon->canShowBadge()) services_.icon->setBadgeCount(count);
}

// ---- the selection ----

void InfectedListController::selectionChanged(std::vector<std::size_t> rows) {
  // Rows past the end are dropped and the rest keep their order: with three records, {2, 5, 0}
  // becomes {2, 0}. showInfectedPath relies on that order when it takes the front row.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](std::size_t row) { return row >= list_.size(); }),
             rows.end());
  selected_ = std::move(rows);
}

bool InfectedListController::selectionQuarantinable() const {
  return std::any_of(selected_.begin(), selected_.end(), [&](std::size_t row) {
    // The bound is checked again because list() lets others shrink the list without touching
    // selected_.
    return row < list_.size() && list_.at(row).status.empty() && !actions_.isMoving(list_.at(row).filePath);
  });
}

bool InfectedListController::selectionCanBePutBack() const {
  return std::any_of(selected_.begin(), selected_.end(), [&](std::size_t row) {
    return row < list_.size() && canBePutBack(list_.at(row)) && !actions_.isMoving(list_.at(row).filePath);
  });
}

void InfectedListController::forgetSelection() {
  selected_.clear();
  if (view_) view_->clearInfectedSelection();
}

// ---- commands ----

void InfectedListController::quarantineFile() {
  const std::vector<std::size_t> rows = selected_;
  actions_.quarantineFile(rows);
  forgetSelection();
}

void InfectedListController::deleteFile() {
  const std::vector<std::size_t> rows = selected_;
  actions_.deleteFile(rows);
  forgetSelection();
}

// The selection stays here, unlike after quarantineFile and deleteFile.
void InfectedListController::putBack() { actions_.putBack(selected_); }

void InfectedListController::revealInFinder() {
  if (selected_.empty() || services_.workspace == nullptr) return;
  std::vector<std::string> paths;
  for (const std::size_t row : selected_) paths.push_back(list_.at(row).filePath);
  services_.workspace->reveal(paths);
}

void InfectedListController::excludeFilesFromFutureScans() { actions_.excludeFilesFromFutureScans(selected_); }

void InfectedListController::showInfectedPath() {
  // Hidden before the selection is looked at, so that an empty selection leaves no stale path on
  // show.
  hideFloatingPathWindow();
  if (selected_.empty()) return;
  if (window_ == nullptr) return;
  const std::size_t row = selected_.front();
  window_->showFloatingPath(WindowCommands::PathList::Infected, row, list_.at(row).filePath);
}

void InfectedListController::hideFloatingPathWindow() {
  if (window_) window_->hideFloatingPath();
}

void InfectedListController::removeSelectedFromInfectedList() {
  hideFloatingPathWindow();
  // The copy has to come before forgetSelection, which empties selected_. Dropping the selection
  // before the records keeps the table from holding indices that no longer fit the list.
  const std::vector<std::size_t> rows = selected_;
  forgetSelection();
  list_.remove(rows);
}

void InfectedListController::clearInfectedList() {
  try {
    forgetSelection();
    list_.clear();
  } catch (const std::exception&) {
    systemlog::write("Caught a crash here (clearInfectedList:). Hopefully we can just carry on...");
  }
  hideFloatingPathWindow();
  // No value, rather than the zero that showBadge(0) would pass, asks for no badge count.
  if (services_.icon && services_.icon->canShowBadge()) services_.icon->setBadgeCount(std::nullopt);
}

std::optional<std::string> InfectedListController::copyText() const {
  if (selected_.empty()) return std::nullopt;
  return core::InfectedListCopy::text(list_, selected_, "FILE");
}

void InfectedListController::copy() {
  const auto text = copyText();
  if (!text) {
    beep();
    return;
  }
  if (view_) view_->putOnClipboard(*text);
}

void InfectedListController::beep() {
  if (services_.feedback) services_.feedback->beep();
}

void InfectedListController::explain(const std::string& text) { console_.appendToConsole(text); }

}  // namespace korvane::app
