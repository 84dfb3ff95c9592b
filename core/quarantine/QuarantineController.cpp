/*
 * Carries out the quarantine window's commands: list, restore, delete, check again, reveal and
 * copy. Row numbers from the view become copies of rows, questions go through ask(), and slow work
 * goes through run(), whose work function touches only the vault or the scanner and returns an
 * answer function that updates rows_, busy_ and the view. busy_ holds the names of items with a
 * command under way; a name goes in before run() and comes out in the answer. Work and answers
 * hold this object, so it must outlive them.
 */
#include "core/quarantine/QuarantineController.h"

#include <cstring>
#include <memory>
#include <utility>

#include "core/infected/InfectedList.h"
#include "core/quarantine/HeldItemCheck.h"
#include "platform/base/StringTable.h"
#include "platform/base/TextFormat.h"

namespace korvane::core {
namespace {

// The window's texts come from the shared string table, English where it has none.
std::string say(const char* key, const char* english, std::initializer_list<text::FormatArg> args = {}) {
  const std::string localized = strings::text(key);
  return text::format(localized.empty() ? english : localized, args);
}

// The named kinds have texts of their own; any other failure is explained by its errno value, if
// it has one.
std::string reasonOf(const RestoreOutcome& outcome) {
  switch (outcome.kind) {
    case RestoreOutcome::Kind::Taken: return say("QUARANTINE_REASON_TAKEN", "something else is in that place");
    case RestoreOutcome::Kind::NoFolder: return say("QUARANTINE_REASON_NO_FOLDER", "its folder is gone");
    case RestoreOutcome::Kind::NoOrigin: return say("QUARANTINE_REASON_NO_ORIGIN", "where it came from is unknown");
    case RestoreOutcome::Kind::ItemMissing: return say("QUARANTINE_REASON_GONE", "it is no longer held");
    default: return outcome.error ? std::strerror(outcome.error) : "unknown error";
  }
}

}  // namespace

QuarantineController::QuarantineController(QuarantineView& view, QuarantineEnvironment environment)
    : view_(view), environment_(std::move(environment)) {}

// An empty path counts as no folder, so callers have one case to test.
std::optional<std::string> QuarantineController::folder() const {
  auto folder = environment_.folder ? environment_.folder() : std::nullopt;
  if (folder && folder->empty()) return std::nullopt;
  return folder;
}

void QuarantineController::refresh() {
  const auto where = folder();
  // Without a folder the window is emptied at once, and no work is queued.
  if (!where) {
    listed({});
    return;
  }
  // Listed beside the window: a folder on a share that stopped answering holds only the worker.
  run([this, vault = QuarantineVault(*where)]() -> std::function<void()> {
    auto items = vault.items();
    return [this, items = std::move(items)] { listed(items); };
  });
}

// Replaces the rows with a fresh listing while carrying over earlier check results. Name and held
// path must both agree, so an item of the same name in another quarantine folder does not inherit
// a result.
void QuarantineController::listed(const std::vector<HeldItem>& items) {
  std::vector<QuarantineRow> rows;
  for (const HeldItem& item : items) {
    QuarantineRow row = QuarantineRow::of(item);
    // What Check Again found stays with the item while it is held.
    if (const QuarantineRow* before = rowNamed(row.name); before && before->heldPath == row.heldPath) {
      row.check = before->check;
      row.checkDetail = before->checkDetail;
      // The name given by the latest check replaces the one in the listing; after other results
      // the listing's own name stands.
      if (before->check == QuarantineRow::Check::StillDetected) row.detection = before->detection;
    }
    rows.push_back(std::move(row));
  }
  // Only replaced after the loop, because rowNamed() searches the old rows until then.
  rows_ = std::move(rows);
  view_.showRows(rows_);
}

// Returns copies, since a refresh may replace rows_ while a question is open or work is running.
// Numbers past the end are dropped: with two rows, {1, 5} gives only the second.
std::vector<QuarantineRow> QuarantineController::rowsAt(const std::vector<std::size_t>& rows) const {
  std::vector<QuarantineRow> chosen;
  for (const std::size_t row : rows)
    if (row < rows_.size()) chosen.push_back(rows_[row]);
  return chosen;
}

// The pointer leads into rows_ and is good only until listed() replaces them.
QuarantineRow* QuarantineController::rowNamed(const std::string& name) {
  for (QuarantineRow& row : rows_)
    if (row.name == name) return &row;
  return nullptr;
}

// With nobody to ask, the alert's own safe answer is used.
int QuarantineController::ask(const KVAlert& alert) {
  return environment_.alerts ? environment_.alerts->runModal(alert) : alert.safeAnswer();
}

// Without a runner, work and answer both finish before this returns, so callers must have their
// marks in busy_ set beforehand and expect rows_ to have changed afterwards.
void QuarantineController::run(std::function<std::function<void()>()> work) {
  if (environment_.runWork) {
    environment_.runWork(std::move(work));
  } else if (auto answer = work()) {
    answer();
  }
}

void QuarantineController::changed() {
  if (environment_.changed) environment_.changed();
}

// Asks before detected items are restored. Only a row whose last check found nothing is exempt;
// unchecked, failed and still running checks count as detected. For three rows with one cleared,
// the question speaks of two, but its answer decides for all three.
bool QuarantineController::confirmRestoringDetected(const std::vector<QuarantineRow>& rows) {
  std::vector<const QuarantineRow*> detected;
  for (const QuarantineRow& row : rows)
    if (row.check != QuarantineRow::Check::NotDetected) detected.push_back(&row);
  if (detected.empty()) return true;
  KVAlert alert;
  if (detected.size() == 1) {
    const QuarantineRow& row = *detected.front();
    alert.title = row.detection.empty()
                      ? say("QUARANTINE_RESTORE_UNKNOWN_TITLE", "Restore “%@”?", {lastPathComponent(row.place())})
                      : say("QUARANTINE_RESTORE_TITLE", "“%@” was found to contain %@.",
                            {row.foundPath ? lastPathComponent(*row.foundPath) : row.name, row.detection});
  } else {
    alert.title = say("QUARANTINE_RESTORE_MANY_TITLE", "Restore %@ items that were found infected?",
                      {std::to_string(detected.size())});
  }
  alert.message = say("QUARANTINE_RESTORE_MESSAGE",
                      "Restored, an item gets back its own permissions and can run or be opened again. Restore only "
                      "what you know to be safe.");
  alert.defaultButton = say("QUARANTINE_RESTORE", "Restore");
  alert.alternateButton = say("CANCEL", "Cancel");
  return ask(alert) == 1;
}

void QuarantineController::restore(const std::vector<std::size_t>& rows) {
  const auto chosen = rowsAt(rows);
  if (chosen.empty() || !confirmRestoringDetected(chosen)) return;
  // One answer covers the whole selection, but each item is restored, and can fail, separately.
  for (const QuarantineRow& row : chosen) restoreOne(row, false);
}

void QuarantineController::restoreTo(const std::vector<std::size_t>& rows) {
  const auto chosen = rowsAt(rows);
  if (chosen.empty() || !confirmRestoringDetected(chosen)) return;
  for (const QuarantineRow& row : chosen) restoreOne(row, true);
}

// Restores one item to its own place, or to a folder the user picks when askWhere is set or the
// original path is unknown. The callers have already asked any question about detection.
void QuarantineController::restoreOne(const QuarantineRow& row, bool askWhere) {
  if (busy_.count(row.name)) return;
  std::optional<std::string> into;
  if (askWhere || !row.foundPath) {
    into = view_.chooseFolder(say("QUARANTINE_RESTORE_TO_TITLE", "Restore “%@” To", {row.name}));
    // Leaving here or for lack of a folder is harmless because the name is not yet marked busy.
    if (!into) return;
  }
  const auto where = folder();
  if (!where) return;
  busy_.insert(row.name);
  run([this, row, into, vault = QuarantineVault(*where)]() -> std::function<void()> {
    RestoreOutcome outcome = vault.restore(row.name, into);
    return [this, row, outcome = std::move(outcome), asked = into.has_value()] {
      // The mark must go before finishRestore(), which may call restoreOne() again for this item
      // and would find it busy.
      busy_.erase(row.name);
      finishRestore(row, outcome, asked);
    };
  });
}

void QuarantineController::finishRestore(const QuarantineRow& row, const RestoreOutcome& outcome, bool asked) {
  if (outcome) {
    view_.showMessage(say("QUARANTINE_RESTORED", "Restored %@.", {outcome.restoredPath}));
    changed();
    refresh();
    return;
  }
  using Kind = RestoreOutcome::Kind;
  // Offers another folder only if the first try aimed at the original place. If that place is
  // taken, the user picks a folder; if that fails too, asked is true and the failure is reported
  // below, so this cannot go round endlessly.
  if (!asked && (outcome.kind == Kind::Taken || outcome.kind == Kind::NoFolder || outcome.kind == Kind::NoOrigin)) {
    // Its own place cannot take it: somewhere else, or nowhere.
    view_.showMessage(say("QUARANTINE_CANNOT_RESTORE", "%@ cannot be restored to %@: %@.",
                          {row.name, row.place(), reasonOf(outcome)}));
    restoreOne(row, true);
    return;
  }
  view_.beep();
  view_.showMessage(say("QUARANTINE_RESTORE_FAILED", "%@ could not be restored: %@.", {row.name, reasonOf(outcome)}));
  // The list is read again because the failure may mean that the item is no longer held.
  refresh();
}

void QuarantineController::remove(const std::vector<std::size_t>& rows) {
  const auto chosen = rowsAt(rows);
  if (chosen.empty()) return;
  KVAlert alert;
  alert.title = chosen.size() == 1 ? say("QUARANTINE_DELETE_TITLE", "Delete “%@” for good?", {chosen.front().name})
                                   : say("QUARANTINE_DELETE_MANY_TITLE", "Delete %@ held items for good?",
                                         {std::to_string(chosen.size())});
  alert.message = say("QUARANTINE_DELETE_MESSAGE", "This cannot be undone: deleted items do not go to the Trash.");
  alert.defaultButton = say("QUARANTINE_DELETE", "Delete");
  alert.alternateButton = say("CANCEL", "Cancel");
  if (ask(alert) != 1) return;
  const auto where = folder();
  if (!where) return;
  // Only names newly marked here go to the work, so the answer never clears the mark of another
  // command on the same item.
  std::vector<std::string> names;
  for (const QuarantineRow& row : chosen)
    if (busy_.insert(row.name).second) names.push_back(row.name);
  run([this, names, vault = QuarantineVault(*where)]() -> std::function<void()> {
    // A failed deletion does not stop the rest. Each failure is kept, but the message names only
    // the first.
    std::vector<std::pair<std::string, int>> failures;
    for (const std::string& name : names)
      if (const int error = vault.remove(name)) failures.emplace_back(name, error);
    return [this, names, failures] {
      for (const std::string& name : names) busy_.erase(name);
      if (failures.empty()) {
        view_.showMessage(say("QUARANTINE_DELETED", "Deleted %@ items.", {std::to_string(names.size())}));
      } else {
        view_.beep();
        view_.showMessage(say("QUARANTINE_DELETE_FAILED", "%@ could not be deleted: %@.",
                              {failures.front().first, std::strerror(failures.front().second)}));
      }
      // Done after failures too, since other items of the selection may be gone.
      changed();
      refresh();
    };
  });
}

// Passes through remove(), so emptying the quarantine asks the same question as deleting a
// selection.
void QuarantineController::removeAll() {
  std::vector<std::size_t> all;
  for (std::size_t row = 0; row < rows_.size(); ++row) all.push_back(row);
  remove(all);
}

void QuarantineController::checkAgain(const std::vector<std::size_t>& rows) {
  // Looked up before any row is marked, so a missing engine leaves no row stuck as being checked.
  const auto scanner = environment_.scanner ? environment_.scanner() : std::nullopt;
  if (!scanner) {
    view_.beep();
    view_.showMessage(say("QUARANTINE_NO_ENGINE", "The held items cannot be checked: no engine is set up."));
    return;
  }
  // Each item gets its own piece of work and its own verdict. The loop runs over copies because an
  // answer given in place can lead to a restore and a new listing.
  for (const QuarantineRow& chosen : rowsAt(rows)) {
    if (!busy_.insert(chosen.name).second) continue;
    if (QuarantineRow* row = rowNamed(chosen.name)) row->check = QuarantineRow::Check::Checking;
    run([this, name = chosen.name, path = chosen.heldPath, program = *scanner]() -> std::function<void()> {
      HeldItemVerdict verdict = checkHeldItem(program, path);
      return [this, name, verdict = std::move(verdict)] {
        // Cleared first, because a clean verdict may go straight on to restoreOne(), which skips
        // busy names.
        busy_.erase(name);
        checked(name, verdict);
      };
    });
  }
  // Shows the checking marks of the whole selection at once, or the verdicts if the work was done
  // in place.
  view_.showRows(rows_);
}

void QuarantineController::checked(const std::string& name, const HeldItemVerdict& verdict) {
  QuarantineRow* row = rowNamed(name);
  // The item may have left the list during the scan; its verdict is then dropped without a
  // message.
  if (!row) return;
  switch (verdict.kind) {
    case HeldItemVerdict::Kind::Detected:
      row->check = QuarantineRow::Check::StillDetected;
      row->detection = verdict.detection;
      view_.showMessage(say("QUARANTINE_STILL_DETECTED", "%@ is still detected as %@.", {name, verdict.detection}));
      break;
    case HeldItemVerdict::Kind::Failed:
      row->check = QuarantineRow::Check::Failed;
      row->checkDetail = verdict.reason;
      view_.beep();
      view_.showMessage(say("QUARANTINE_CHECK_FAILED", "%@ could not be checked: %@.", {name, verdict.reason}));
      break;
    case HeldItemVerdict::Kind::Clean: {
      row->check = QuarantineRow::Check::NotDetected;
      // Shown before the question, so the window already has the result while the alert is open.
      view_.showRows(rows_);
      // Copied so that the restore after the question does not rely on a pointer into rows_, which
      // a new listing would invalidate.
      const QuarantineRow cleared = *row;
      KVAlert alert;
      alert.title = say("QUARANTINE_NOT_DETECTED_TITLE", "“%@” is no longer detected.", {name});
      alert.message =
          cleared.foundPath
              ? say("QUARANTINE_NOT_DETECTED_MESSAGE",
                    "Today's definitions find nothing in it: it was probably a false positive. Restore it "
                    "to %@?",
                    {*cleared.foundPath})
              : say("QUARANTINE_NOT_DETECTED_UNKNOWN",
                    "Today's definitions find nothing in it: it was probably a false positive. Restore it?");
      alert.defaultButton = say("QUARANTINE_RESTORE", "Restore");
      alert.alternateButton = say("QUARANTINE_KEEP", "Keep Held");
      view_.showMessage(say("QUARANTINE_CLEAN", "%@ is no longer detected.", {name}));
      // Goes to restoreOne() directly, as this alert has already asked. An item without a known
      // origin makes it ask for a folder.
      if (ask(alert) == 1) restoreOne(cleared, false);
      return;
    }
  }
  view_.showRows(rows_);
}

void QuarantineController::reveal(const std::vector<std::size_t>& rows) {
  std::vector<std::string> paths;
  for (const QuarantineRow& row : rowsAt(rows)) paths.push_back(row.heldPath);
  if (!paths.empty()) view_.reveal(paths);
}

void QuarantineController::copy(const std::vector<std::size_t>& rows) {
  const auto chosen = rowsAt(rows);
  if (!chosen.empty()) view_.copyText(copyTextOf(chosen));
}

// One busy item in the selection turns off restoring, deleting and checking for all of it;
// revealing and copying need only a valid row. With rows 0 and 1 chosen and 1 busy, just those two
// stay on. Deleting everything depends on the list, not on the selection.
QuarantineController::Enabled QuarantineController::enabled(const std::vector<std::size_t>& rows) const {
  Enabled enabled;
  bool any = false;
  bool idle = true;
  for (const std::size_t row : rows) {
    if (row >= rows_.size()) continue;
    any = true;
    if (busy_.count(rows_[row].name)) idle = false;
  }
  enabled.restore = enabled.restoreTo = enabled.remove = enabled.checkAgain = any && idle;
  enabled.reveal = enabled.copy = any;
  enabled.removeAll = !rows_.empty();
  return enabled;
}

}  // namespace korvane::core
