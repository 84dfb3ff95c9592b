/*
 * Handles a detection from the core's report to the list, the alert state, the notification and
 * any automatic move, and then serves the window's commands on the listed items. File operations
 * go through actions_, which works on list_ and gets its settings from the core through callbacks.
 * The window is an optional view: its selected rows are checked against the list before use, and
 * without a view the selection is empty.
 */
#include "monitor/logic/detections/SentryDetections.h"

#include <algorithm>
#include <exception>

#include "core/infected/InfectedListCopy.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {

// Failed file actions beep; the monitor has no console to explain them in.
class SentryDetections::Feedback final : public core::InfectedActionFeedback {
 public:
  explicit Feedback(desktop::SystemFeedback& feedback) : feedback_(feedback) {}
  void beep() override { feedback_.beep(); }
  void explain(const std::string&) override {}

 private:
  desktop::SystemFeedback& feedback_;
};

namespace {

core::InfectedActionsEnvironment environmentFor(DetectionPorts& p, core::InfectedActionFeedback& feedback,
                                                core::FileWorkQueue& fileWork) {
  core::InfectedActionsEnvironment environment;
  environment.policy = core::InfectedListPolicy::monitor();
  environment.alerts = &p.alerts;
  environment.feedback = &feedback;
  // The lambdas capture the core itself through this name, not the parameter p, so they stay valid
  // after the function returns for as long as the core lives.
  SentryCore& core = p.core;
  environment.looksLikeMail = [&core](const std::string& path) { return core.looksLikeMail(path); };
  environment.quarantineLocation = [&core] { return core.quarantineFolder(); };
  environment.isInTrash = [&core](const std::string& path) { return core.isFileInTrash(path); };
  environment.readPreference = [&core](const std::string& key) { return core.preference(key); };
  environment.runFileWork = fileWork.runner();
  return environment;
}

}  // namespace

// actions_ is built from list_, p_, feedback_ and fileWork_, so those four must be declared before
// it in the class.
SentryDetections::SentryDetections(DetectionPorts ports)
    : p_(ports),
      feedback_(std::make_unique<Feedback>(ports.feedback)),
      fileWork_(ports.loop),
      actions_(list_, environmentFor(p_, *feedback_, fileWork_)),
      logs_(ports.workspace, ports.feedback,
            [](const desktop::LogOpenProblem& problem) { systemlog::write(problem.text()); }) {}

SentryDetections::~SentryDetections() = default;

void SentryDetections::infectionFound(const std::string& infectionName, const std::string& path) {
  // As the window shows them: a line break would split the entry, U+202E turn it round.
  systemlog::write(text::format("Found %@ in %@", {text::visibleText(infectionName), text::visibleText(path)}));
  // Without a row there is no window and no automatic move, only the alert and perhaps a
  // notification. For example, a second report of the same infection in a file still listed with
  // an empty status ends quietly, while a different infection name for that file is announced.
  const auto row = actions_.recordDetection(path, infectionName);
  if (row) {
    // A preference that is not set counts as false, here and in actAtDetection().
    if (p_.core.preference(core::keys::kOpenInfectionListWindowOnMalwareDetection).value_or(false).boolValue())
      showInfectionListWindow();
    actAtDetection(*row, path);
  }
  // Set ahead of the returns below, so a repeated find still turns the alert on.
  p_.status.setAlert(true);
  // A file we moved to the Trash, found again there by a watched folder, is not news.
  if (const auto listed = list_.rowOfPath(path); !row && listed && !list_.at(*listed).status.empty()) return;
  // The same find in a file still listed where it was found: said once already.
  if (const auto listed = list_.rowOfPath(path);
      !row && listed && list_.at(*listed).status.empty() && list_.at(*listed).infectionName == infectionName)
    return;
  announce(infectionName, path);
}

// Quarantine wins when both preferences are on, and with neither the file stays where it is. The
// row must be the one just recorded for path.
void SentryDetections::actAtDetection(std::size_t row, const std::string& path) {
  const bool quarantine = p_.core.preference(core::keys::kSentryQuarantineFiles).value_or(false).boolValue();
  const bool trash = p_.core.preference(core::keys::kSentryTrashFiles).value_or(false).boolValue();
  if (!quarantine && !trash) return;
  if (p_.core.looksLikeMail(path)) return;  // listed only, never moved unasked
  if (quarantine)
    actions_.quarantineFileAtIndex(row);
  else
    actions_.deleteFile({row});
}

// The message carries the last path component, so /home/u/a.zip appears as a.zip. Without a
// notifications port the core posts the message, with neither title nor click action.
void SentryDetections::announce(const std::string& infectionName, const std::string& path) {
  const std::string message = strings::format(
      "INFECTED_WITH", {text::visibleText(core::lastPathComponent(path)), text::visibleText(infectionName)});
  if (p_.notifications == nullptr) {
    p_.core.notify(message);
    return;
  }
  desktop::UserNotification notification;
  notification.title = strings::text("INFECTION_FOUND");
  notification.message = message;
  notification.kind = kNotificationKind;
  // A click may come long after the post. The window is looked up at that moment, and nothing
  // happens if the view has been taken away.
  notification.onClick = [this] { showInfectionListWindow(); };
  p_.notifications->post(std::move(notification));
}

void SentryDetections::showInfectionListWindow() {
  if (view_) view_->showAndActivate();
}

// The view's rows may lag behind a list that has become shorter, so rows past the end are dropped:
// with three entries, rows 1 and 3 become row 1. The selection order is kept, and callers can pass
// the rows to list_.at().
std::vector<std::size_t> SentryDetections::selection() const {
  if (view_ == nullptr) return {};
  std::vector<std::size_t> rows = view_->selectedRows();
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](std::size_t row) { return row >= list_.size(); }),
             rows.end());
  return rows;
}

// Each fact holds as soon as one selected row meets it. A row whose file is being moved still
// counts as selected but adds nothing to the other facts.
SelectionFacts SentryDetections::selectionFacts() const {
  SelectionFacts facts;
  facts.listHasRows = !list_.empty();
  facts.quarantineFolderSet = p_.core.preference(core::keys::kQuarantineFolder).has_value();
  for (const std::size_t row : selection()) {
    const core::InfectedFileRecord& record = list_.at(row);
    facts.rowSelected = true;
    if (actions_.isMoving(record.filePath)) continue;  // busy until its move ends
    facts.anySelectedInPlace |= record.status.empty();
    facts.anySelectedNotInTrash |= !p_.core.isFileInTrash(record.filePath);
    // A file can be put back when its original path is known, not empty and different from the
    // present one: /a/x now at /q/x qualifies, /a/x still at /a/x does not.
    facts.anySelectedCanPutBack |= record.originalFilePath && !record.originalFilePath->empty() &&
                                   *record.originalFilePath != record.filePath;
  }
  return facts;
}

// Hiding comes first, so with an empty selection no earlier path stays on the screen.
void SentryDetections::showInfectedPath() {
  hideFloatingPathWindow();
  const auto rows = selection();
  if (!rows.empty() && view_) view_->showFloatingPath(rows.front(), list_.at(rows.front()).filePath);
}

void SentryDetections::hideFloatingPathWindow() {
  if (view_) view_->hideFloatingPath();
}

void SentryDetections::revealInFinder() {
  std::vector<std::string> paths;
  for (const std::size_t row : selection()) paths.push_back(list_.at(row).filePath);
  if (!paths.empty()) p_.workspace.reveal(paths);
}

// The selection is read before it is cleared, since the rows come from the view. quarantineFile()
// keeps the same order.
void SentryDetections::deleteFile() {
  hideFloatingPathWindow();
  actions_.deleteFile(selection());
  if (view_) view_->clearSelection();
}

void SentryDetections::quarantineFile() {
  hideFloatingPathWindow();
  actions_.quarantineFile(selection());
  if (view_) view_->clearSelection();
}

// Unlike deleteFile() and quarantineFile(), this leaves the selection as it is.
void SentryDetections::putBack() {
  hideFloatingPathWindow();
  actions_.putBack(selection());
}

// Works on the list directly and not through actions_, so the entries go but no file action is
// started.
void SentryDetections::removeSelectedFromInfectedList() {
  hideFloatingPathWindow();
  list_.remove(selection());
  if (view_) view_->clearSelection();
}

// The alert is reset after the list has been cleared, so if clearing throws, the alert stays on.
// The floating path is hidden in both cases.
void SentryDetections::clearInfectedList() {
  try {
    list_.clear();
    p_.status.setAlert(false);
  } catch (const std::exception&) {
    systemlog::write("Caught a crash here (clearInfectedList:). Hopefully we can just carry on...");
  }
  hideFloatingPathWindow();
}

void SentryDetections::selectAll() {
  if (view_) view_->selectAll();
}

// With nothing selected or no view it beeps and leaves the clipboard alone. If the clipboard
// refuses the text, the text goes to the system log instead.
void SentryDetections::copy() {
  if (selection().empty() || view_ == nullptr) {
    p_.feedback.beep();
    return;
  }
  const std::string text = core::InfectedListCopy::text(list_, selection(), "FILE_NAME");
  if (!view_->putOnClipboard(text)) systemlog::write("failed to write pasteboard contents:\n" + text);
}

// The path is derived from the monitor's own scan log path, so it follows that path if it changes.
std::string SentryDetections::korvaneScanLogPath() const {
  return desktop::LogOpener::mainLogBeside(p_.core.scanLogPath());
}

void SentryDetections::openScanLog() { logs_.openLogFile(p_.core.scanLogPath()); }
void SentryDetections::openKorvaneScanLog() { logs_.openLogFile(korvaneScanLogPath()); }
void SentryDetections::openUpdateLog() { logs_.openLogFile(p_.core.updateLogPath()); }

}  // namespace korvane::monitor
