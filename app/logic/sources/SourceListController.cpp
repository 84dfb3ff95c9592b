/*
 * Keeps the source list in memory, shows it in the table and stores it after each change.
 * Additions and removals alter items_, refresh the view and end in commit(), which sets the
 * preference at once and leaves the write to disk to a worker. Row numbers are indexes into
 * items_, so they hold only until the next removal. The worker's answers come back on the main
 * thread, where the pending count and the console are used.
 */
#include "app/logic/sources/SourceListController.h"

#include <algorithm>

#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"

namespace korvane::app {

SourceListController::SourceListController(core::KVUtils& utils, SourceTableView& view, Console& console,
                                           RunLoop& mainThread)
    : utils_(utils), view_(view), console_(console), committer_(mainThread) {}

void SourceListController::load() {
  items_ = source_items::decode(utils_.readPreferenceForKey(core::keys::kSourceContents));
  view_.reloadSourceTable();
  view_.setRemoveButtonEnabled(false);
}

// Changes items_ alone; the callers reload and commit once for the whole batch, even if every path
// was refused.
void SourceListController::append(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    if (path.find('\0') != std::string::npos) {
      // The system would read a shorter path: another file than the one shown.
      console_.appendToConsole(
          text::format("%@ is not added: its name holds a NUL byte.\n", {text::visibleText(path)}));
      continue;
    }
    items_.push_back(SourceItem::forPath(path));
  }
}

void SourceListController::addFilesToSourceListFromArray(const std::vector<std::string>& paths) {
  append(paths);
  view_.reloadSourceTable();
  commit();
}

void SourceListController::addChosenFiles(const std::vector<std::string>& paths) {
  const std::size_t before = items_.size();
  append(paths);
  view_.reloadSourceTable();
  commit();
  std::vector<std::size_t> added;
  // Counts from the old size, so skipped paths leave no gap: with 3 items, adding one good and one
  // empty path selects row 3 only.
  for (std::size_t row = before; row < items_.size(); ++row) added.push_back(row);
  view_.selectSourceRows(added);
}

void SourceListController::remove(std::vector<std::size_t> rows) {
  std::sort(rows.begin(), rows.end());
  // unique() needs the sorted order. A repeated row would otherwise erase its neighbour as well:
  // {1, 1} would take row 1 and then the former row 2.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Erasing shifts the later rows down, so going from the end keeps the remaining numbers right.
  // Rows past the end are ignored.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (*row < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*row));
  }
  selectedRows_.clear();
  view_.selectSourceRows({});
  view_.reloadSourceTable();
  view_.setRemoveButtonEnabled(false);
  commit();
}

void SourceListController::selectionChanged(const std::vector<std::size_t>& selectedRows) {
  selectedRows_ = selectedRows;
  view_.setRemoveButtonEnabled(!selectedRows.empty());
}

std::vector<std::string> SourceListController::pathsOfRows(const std::vector<std::size_t>& rows) const {
  std::vector<std::string> paths;
  for (std::size_t row : rows) {
    // Skipped rows leave no placeholder, so the result can be shorter than rows and must not be
    // matched to it by index.
    if (row < items_.size() && items_[row].readable()) paths.push_back(paths::expandTilde(*items_[row].name));
  }
  return paths;
}

std::string SourceListController::toolTip(std::size_t row) const {
  // Unlike pathsOfRows(), a row out of range throws here.
  const SourceItem& entry = items_.at(row);
  if (!entry.readable()) return strings::text("SOURCE_ITEM_UNREADABLE");
  return text::visibleText(paths::expandTilde(*entry.name));
}

void SourceListController::commit() {
  utils_.setPreference(source_items::encode(items_), core::keys::kSourceContents);
  // Raised and lowered on the main thread, so it needs no lock; two quick changes make it 2 until
  // the first answer arrives.
  ++commitsPending_;
  core::KVPreferences* preferences = &utils_.preferences();
  committer_.run<prefs::CommitError>(
      [preferences] { return preferences->syncPrefs(); },
      [this](const prefs::CommitError& error) {
        --commitsPending_;
        if (error)
          console_.appendToConsole(
              text::format("The source list could not be saved: %@. The saved list is unchanged.\n", {*error}));
      });
}

}  // namespace korvane::app
