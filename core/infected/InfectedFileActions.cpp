/*
 * Moves detected items into quarantine, into the Trash or back to where they were found, and keeps
 * the infected list in step; it can also exclude them from later scans. Each move has three
 * stages: checks and copies of the record's values on the caller's thread, file work that may run
 * on a worker, and a finishing step that updates the list or reports a failure. Rows can shift
 * between stages, so the finishing steps find the record again by its path. The identity stored at
 * detection goes along with each move, so that a different item under the same path is refused.
 */
#include "core/infected/InfectedFileActions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "core/controller/KVUtils.h"
#include "core/infected/InfectionTag.h"
#include "core/infected/ItemLocation.h"
#include "core/infected/ItemMover.h"
#include "core/infected/QuarantineAdmission.h"
#include "core/infected/QuarantineName.h"
#include "core/infected/QuarantineVault.h"
#include "core/infected/TreeCopy.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PlistXml.h"

namespace korvane::core {
namespace {

// The stored status must never be empty for a moved file (empty means "where
// it was found"), so a missing string table falls back to English.
std::string statusText(const char* key, const char* english) {
  std::string localized = strings::text(key);
  return localized.empty() ? english : localized;
}

// An empty folder gives the bare name, and a folder that ends in a slash gets no second one: "/"
// and "x" give "/x", "/q" and "x" give "/q/x".
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string reasonOf(const MoveOutcome& outcome) {
  switch (outcome.failure) {
    case MoveOutcome::Failure::SourceMissing: return "it is no longer there";
    case MoveOutcome::Failure::SourceIsLink: return "it has been replaced by a symbolic link";
    // One failure kind covers three cases, told apart by the error: a change during the copy, a
    // link on the path (ELOOP), and for the rest, such as ESTALE from refused, another item under
    // the old name.
    case MoveOutcome::Failure::SourceChanged:
      if (outcome.error == TreeCopy::kChangedWhileCopied)
        return "it changed while it was being copied, so the original was kept";
      if (outcome.error == ELOOP) return "a folder on its path has been replaced by a link";
      return "it is no longer the item that was found";
    case MoveOutcome::Failure::DestinationTaken: return "every name tried is taken";
    default: return std::strerror(outcome.error);
  }
}

// A Trash item files/NAME has its description in info/NAME.trashinfo.
void forgetTrashInfo(const std::string& trashedPath) {
  // For "T/files/a.txt" this removes "T/info/a.txt.trashinfo". A path whose folder is not called
  // "files" is left alone, and a description that is already gone is no error.
  const std::string filesFolder = parentFolderOf(trashedPath);
  if (lastPathComponent(filesFolder) != "files") return;
  const std::string info = joinPath(parentFolderOf(filesFolder),
                                    "info/" + lastPathComponent(trashedPath) + ".trashinfo");
  if (const ItemLocation location = ItemLocation::open(info))
    ::unlinkat(location.folderFd(), location.name().c_str(), 0);
}

// The status is stored as display text, so it is compared through the same lookup and English
// fallback that wrote it. An empty status matches nothing.
bool isStatus(const InfectedFileRecord& record, const char* key, const char* english) {
  return !record.status.empty() && record.status == statusText(key, english);
}

// The found path of a record: a chained move (quarantined, then trashed)
// remembers where the item was found, not the stop in between.
std::string foundPathOf(const InfectedFileRecord& record) {
  // An item found at /a/x, quarantined as /q/y and then trashed still answers /a/x. With an empty
  // status the file is where it was found, so its current path is the answer.
  if (!record.status.empty() && record.originalFilePath && !record.originalFilePath->empty())
    return *record.originalFilePath;
  return record.filePath;
}

// Builds the outcome for a move that is turned down before ItemMover is called, so that the
// finishing steps report it like a failed one.
MoveOutcome refused(MoveOutcome::Failure failure, int error) {
  MoveOutcome outcome;
  outcome.failure = failure;
  outcome.error = error;
  return outcome;
}

}  // namespace

// The hooks hold utils by reference, so it has to outlive the environment and every copy of it.
void useController(InfectedActionsEnvironment& environment, KVUtils& utils) {
  environment.looksLikeMail = [&utils](const std::string& path) { return utils.checkIfPathLooksLikeEmail(path); };
  // Read at the moment of the action: the folder may have been set or
  // changed in the preferences since the last scan began.
  environment.quarantineLocation = [&utils] { return utils.storedQuarantineFolder(); };
  environment.isInTrash = [&utils](const std::string& path) { return utils.isFileInTrash(path); };
  environment.readPreference = [&utils](const std::string& key) { return utils.readPreferenceForKey(key); };
  environment.setPreference = [&utils](std::optional<plist::Value> value, const std::string& key) {
    utils.setPreference(std::move(value), key);
  };
}

InfectedFileActions::InfectedFileActions(InfectedList& list, InfectedActionsEnvironment environment)
    : list_(list), environment_(std::move(environment)) {}

std::optional<std::size_t> InfectedFileActions::recordDetection(const std::string& path,
                                                                const std::string& infectionName) {
  // Without a row there is no record to update, yet the file is still tagged if the policy asks
  // for it.
  const auto row = list_.addDetection(path, infectionName);
  if (row) {
    // What was found, so that every later action acts on this very item.
    InfectedFileRecord record = list_.at(*row);
    // If nothing can be identified at the path, the identity stays empty, and later moves of this
    // record are refused as a changed item.
    record.identity = ItemLocation::open(path).itemIdentity();
    list_.update(*row, record);
  }
  if (environment_.policy.tagFiles) InfectionTag::makeVisibleAndTagFile(path);
  return row;
}

// Answers -1 when the path does not look like mail and no question is needed, 0 for no and 1 for
// yes. Callers stop only on 0. Without an alert presenter a mail file counts as a no, so it is not
// moved unasked.
int InfectedFileActions::checkIfLooksLikeMailAndPromptForFile(const std::string& path) {
  if (!environment_.looksLikeMail || !environment_.looksLikeMail(path)) return -1;
  if (!environment_.alerts) return 0;
  KVAlert alert;
  alert.title = strings::format("ARE_YOU_SURE", {lastPathComponent(path)});
  alert.defaultButton = strings::text("NO");
  alert.otherButton = strings::text("YES");
  alert.safeResult = 1;  // Escape never moves a file
  return environment_.alerts->runModal(alert) == kMailQuestionYes ? 1 : 0;
}

// Carries the results of the file work to the finishing step, which may run on another thread. An
// error of 0 means that stage did not fail.
struct InfectedFileActions::QuarantineMove {
  int folderError = 0;  // the quarantine folder could not be opened
  int recordError = 0;  // the item's record could not be written, so it was not moved
  MoveOutcome moved;
  std::optional<ItemIdentity> foundFolder;  // the folder it left
};

// With a worker, true means only that the move was accepted, as its result comes later. Run
// inline, the answer is the real result of finishQuarantine. False without a move covers a bad
// row, a path already on its way, a refused mail question, an item moved before and an unset
// folder.
bool InfectedFileActions::quarantineFileAtIndex(std::size_t row) {
  if (row >= list_.size()) return false;
  const std::string source = list_.at(row).filePath;
  if (isMoving(source)) return false;
  if (checkIfLooksLikeMailAndPromptForFile(source) == 0) return false;
  // The question may have let the loop turn: the record is found again.
  const auto current = rowHolding(row, source);
  // A status that is not empty means the item has already been quarantined or trashed; only items
  // still where they were found go on.
  if (!current || !list_.at(*current).status.empty() || isMoving(source)) return false;

  const auto folder = environment_.quarantineLocation ? environment_.quarantineLocation() : std::nullopt;
  if (!folder || folder->empty()) {
    fail(text::format("%@ could not be quarantined: %@.\n", {source, "no quarantine folder is set"}));
    return false;
  }
  const std::string stamp = QuarantineName::stamp(now());
  // The record's values are copied before the work starts, because the worker must not read a list
  // that the main thread may be changing.
  const std::string detection = list_.at(*current).infectionName;
  const std::optional<ItemIdentity> expected = list_.at(*current).identity;
  // Shared with the finishing step, which may run after this method has returned. An inline run
  // fills it before startFileWork returns; otherwise it is still empty at the return below, which
  // then answers true.
  auto answer = std::make_shared<std::optional<bool>>();
  startFileWork(source,
                [this, source, folder = *folder, stamp, detection, expected, answer]() -> std::function<void()> {
                  QuarantineMove result = moveIntoQuarantine(source, folder, stamp, detection, expected);
                  return [this, source, folder, result = std::move(result), answer] {
                    *answer = finishQuarantine(source, folder, result);
                  };
                });
  return answer->value_or(true);
}

// Does the file side of a quarantine and touches neither the list nor the user interface, so it
// can run on the worker. Its problems are returned in the result for finishQuarantine to report.
InfectedFileActions::QuarantineMove InfectedFileActions::moveIntoQuarantine(
    const std::string& source, const std::string& folder, const std::string& stamp, const std::string& detection,
    const std::optional<ItemIdentity>& expected) {
  const ItemLocation destination = ItemLocation::openFolder(folder);
  if (!destination) return {destination.error(), 0, {}, {}};
  // Nothing was there when it was found: whatever is there now is not it.
  if (!expected) return {0, 0, refused(MoveOutcome::Failure::SourceChanged, ESTALE), {}};
  const std::string found = lastPathComponent(source);
  // Supplies the candidate name for each attempt, so that a name already taken in the quarantine
  // folder leads to another try.
  const auto names = [&](unsigned attempt) -> std::optional<std::string> {
    return QuarantineName::nameAt(found, stamp, attempt);
  };
  // The admission, the found folder's identity and the move all use this one opened location, so
  // they speak of the same item even if the path is changed meanwhile.
  const ItemLocation item = ItemLocation::open(source);
  QuarantineAdmission admission(destination.folderFd(), item, source, detection);
  QuarantineMove result{0, 0, {}, item.folderIdentity()};
  result.moved = ItemMover::move(item, destination.folderFd(), admission.recording(names), expected);
  // A record that cannot be written also ends the search for a name, and so looks like a taken
  // destination. The admission's error tells the two apart; it is 0 when the names really were
  // taken.
  if (!result.moved && result.moved.failure == MoveOutcome::Failure::DestinationTaken)
    result.recordError = admission.error();
  // Called after success and failure alike, so that the admission can settle what it recorded for
  // the names tried.
  admission.finish(result.moved);
  return result;
}

bool InfectedFileActions::finishQuarantine(const std::string& source, const std::string& folder,
                                           const QuarantineMove& result) {
  const auto failure = [&](const std::string& reason) {
    fail(text::format("%@ could not be quarantined: %@.\n", {source, reason}));
    return false;
  };
  // The causes are checked from the earliest stage on: when the folder could not be opened, the
  // outcome of the move was never filled in and says nothing.
  if (result.folderError != 0) {
    return failure(
        text::format("the quarantine folder %@ cannot be opened (%@)", {folder, std::strerror(result.folderError)}));
  }
  if (result.recordError != 0) {
    return failure(text::format("its record cannot be written in the quarantine folder %@ (%@)",
                                {folder, std::strerror(result.recordError)}));
  }
  const MoveOutcome& moved = result.moved;
  if (!moved) return failure(reasonOf(moved));

  const std::string destination = joinPath(folder, *moved.movedToName);
  // The list may have changed while the file work ran, so the record is looked up by the path it
  // had at the start.
  if (const auto row = list_.rowOfPath(source)) {
    InfectedFileRecord record = list_.at(*row);
    record.status = statusText("QUARANTINED", "Quarantined");
    record.originalFilePath = source;
    record.filePath = destination;
    // The identity is taken from the moved item, since a copy to another file system is a new file
    // with its own identity. A later move compares against this one.
    record.identity = moved.movedItem;
    record.foundFolder = result.foundFolder;
    list_.update(*row, record);
  } else {
    movedWithoutRecord(
        text::format("%@ was quarantined as %@ after its record had left the list.\n", {source, destination}));
  }
  // An outcome can count as moved and still carry a failure: the copy is complete but part of the
  // source remains. The record then points to the copy, the user is told of the rest, and the
  // answer is still true.
  if (moved.failure != MoveOutcome::Failure::None) {
    fail(text::format("%@ was copied to %@, but part of it could not be removed (%@).\n",
                      {source, destination, std::strerror(moved.error)}));
  }
  return true;
}

void InfectedFileActions::quarantineFile(const std::vector<std::size_t>& rows) {
  // Paths first: a row number may stand for another record once the mail
  // question has let the loop turn.
  std::vector<std::pair<std::size_t, std::string>> asked;
  for (const std::size_t row : rows)
    if (row < list_.size()) asked.emplace_back(row, list_.at(row).filePath);
  for (const auto& [row, path] : asked)
    if (const auto current = rowHolding(row, path)) quarantineFileAtIndex(*current);
}

// The row number is only a hint: it is used while it still holds the path, otherwise the path is
// searched for. None means the record has left the list.
std::optional<std::size_t> InfectedFileActions::rowHolding(std::size_t row, const std::string& path) const {
  if (row < list_.size() && list_.at(row).filePath == path) return row;
  return list_.rowOfPath(path);
}

void InfectedFileActions::deleteFile(const std::vector<std::size_t>& rows) {
  // Paths are collected before the first question or move, as either may change which record a row
  // stands for. Rows beyond the list are ignored.
  std::vector<std::string> paths;
  for (const std::size_t row : rows)
    if (row < list_.size()) paths.push_back(list_.at(row).filePath);
  for (const std::string& path : paths) {
    // A path given twice is also caught here: the second time it is either still moving or no
    // longer the path of its record.
    if (!list_.containsPath(path) || isMoving(path)) continue;
    // Never into the Trash twice: that would orphan its first description.
    if (const auto row = list_.rowOfPath(path); row && isStatus(list_.at(*row), "TRASHED", "Trashed")) continue;
    if (isInTrash(path)) continue;
    if (checkIfLooksLikeMailAndPromptForFile(path) == 0) continue;
    // The mail question may have let other work run, so the row and the moving state are checked
    // once more.
    const auto row = list_.rowOfPath(path);
    if (!row || isMoving(path)) continue;
    const std::optional<ItemIdentity> expected = list_.at(*row).identity;
    // Only the first move away from the found place notes the folder. An item trashed from
    // quarantine keeps the found folder already in its record, which putBack compares against.
    const bool fromWhereFound = list_.at(*row).status.empty();
    startFileWork(
        path,
        [this, path, expected, fromWhereFound, moveToTrash = environment_.moveToTrash]() -> std::function<void()> {
          TrashMove result;
          const ItemLocation item = ItemLocation::open(path);
          // The identity is read again right before the move. A record without an expected
          // identity is refused, and so is an item whose present identity differs.
          const auto now = item.itemIdentity();
          if (!item && item.error() == ELOOP) {
            result.trashed.error = reasonOf(refused(MoveOutcome::Failure::SourceChanged, ELOOP));
          } else if (!expected || (now && *now != *expected)) {
            result.trashed.error = reasonOf(refused(MoveOutcome::Failure::SourceChanged, ESTALE));
          } else {
            if (fromWhereFound) result.foundFolder = item.folderIdentity();
            result.trashed = moveToTrash ? moveToTrash(path)
                                         : fs::Trash::moveToTrashAt(item.folderFd(), item.name(), path);
            // Read at the new place, so that a later putBack can tell whether the Trash still
            // holds this item.
            if (result.trashed) result.trashedItem = ItemLocation::open(*result.trashed.trashedPath).itemIdentity();
          }
          return [this, path, result = std::move(result)] { finishTrash(path, result); };
        });
  }
}

void InfectedFileActions::finishTrash(const std::string& path, const TrashMove& result) {
  const fs::TrashResult& trashed = result.trashed;
  if (!trashed) {
    fail(text::format("%@ could not be moved to the Trash: %@.\n", {path, trashed.error}));
    return;
  }
  const auto row = list_.rowOfPath(path);
  if (!row) {
    movedWithoutRecord(text::format("%@ was moved to the Trash as %@ after its record had left the list.\n",
                                    {path, *trashed.trashedPath}));
    return;
  }
  InfectedFileRecord record = list_.at(*row);
  // This has to come before the status and path are overwritten, because foundPathOf reads both.
  // For a quarantined item it keeps the first found path instead of the one in the quarantine
  // folder.
  record.originalFilePath = foundPathOf(record);
  if (result.foundFolder) record.foundFolder = result.foundFolder;
  record.status = statusText("TRASHED", "Trashed");
  record.filePath = *trashed.trashedPath;
  record.identity = result.trashedItem;
  list_.update(*row, record);
}

void InfectedFileActions::putBack(const std::vector<std::size_t>& rows) {
  for (const std::size_t row : rows) {
    if (row >= list_.size()) continue;
    const InfectedFileRecord& record = list_.at(row);
    // An item without an original path, or already at it, has nowhere to go back to.
    if (!record.originalFilePath || record.originalFilePath->empty() || *record.originalFilePath == record.filePath)
      continue;
    // Copied out of the record because work that runs inline updates the list before startFileWork
    // returns, and the worker must not read the list at all.
    const std::string original = *record.originalFilePath;
    const std::string current = record.filePath;
    if (isMoving(current)) continue;
    const bool fromTrash = isStatus(record, "TRASHED", "Trashed");
    const std::optional<ItemIdentity> expected = record.identity;
    const std::optional<ItemIdentity> foundFolder = record.foundFolder;

    startFileWork(current, [this, current, original, fromTrash, expected, foundFolder]() -> std::function<void()> {
      const ItemLocation destination = ItemLocation::open(original);
      const std::string name = destination.name();
      // Only the original name is offered. A second attempt gets none, so an occupied place ends
      // the move instead of putting the item back under another name.
      const auto onlyName = [&](unsigned attempt) -> std::optional<std::string> {
        return attempt == 0 ? std::optional<std::string>(name) : std::nullopt;
      };
      MoveOutcome moved;
      bool folderChanged = false;
      if (!destination) {
        // ELOOP means a link now stands on the way to the folder, which is reported as a changed
        // folder and not as a general failure.
        folderChanged = destination.error() == ELOOP;
        moved = refused(MoveOutcome::Failure::Other, destination.error());
      } else if (foundFolder && destination.folderIdentity() != foundFolder) {
        // Another folder under the old name (a link, a swapped folder): the
        // item would land where its owner never had it.
        folderChanged = true;
        moved = refused(MoveOutcome::Failure::Other, ESTALE);
      } else if (!expected) {
        moved = refused(MoveOutcome::Failure::SourceChanged, ESTALE);
      } else {
        // The vault readies the item before the move and is told afterwards how it went: the
        // original path on success, nothing on failure. The two calls belong together around the
        // move, and the value from the first goes into the second.
        const auto held = QuarantineVault::prepareToLeave(current);
        moved = ItemMover::move(ItemLocation::open(current), destination.folderFd(), onlyName, expected);
        QuarantineVault::left(current, held, moved ? std::optional<std::string>(original) : std::nullopt);
      }
      // The Trash description goes only after the move has succeeded; an item that stays in the
      // Trash still needs it.
      if (moved && fromTrash) forgetTrashInfo(current);
      return [this, current, original, folderChanged, moved = std::move(moved)] {
        finishPutBack(current, original, moved, folderChanged);
      };
    });
  }
}

void InfectedFileActions::finishPutBack(const std::string& current, const std::string& original,
                                        const MoveOutcome& moved, bool folderChanged) {
  if (!moved) {
    // A changed folder is tested first because its outcome carries the general failure kind, which
    // would otherwise end in the less exact message about something preventing the move.
    if (folderChanged) {
      fail(text::format("%@ was not put back: the folder of %@ is no longer the one it was found in.\n",
                        {current, original}));
    } else if (moved.failure == MoveOutcome::Failure::SourceChanged ||
               moved.failure == MoveOutcome::Failure::SourceIsLink) {
      fail(text::format("%@ was not put back: %@.\n", {current, reasonOf(moved)}));
    } else {
      fail(moved.failure == MoveOutcome::Failure::DestinationTaken ? occupiedMessage(current, original)
                                                                   : preventedMessage(current, original));
    }
    return;
  }
  if (const auto row = list_.rowOfPath(current)) {
    InfectedFileRecord record = list_.at(*row);
    // The empty status marks the item as being where it was found, so it can be quarantined or
    // trashed again.
    record.status.clear();
    record.filePath = original;
    record.originalFilePath = std::string();
    record.identity = moved.movedItem;
    list_.update(*row, record);
  } else {
    movedWithoutRecord(
        text::format("%@ was put back to %@ after its record had left the list.\n", {current, original}));
  }
  if (moved.failure != MoveOutcome::Failure::None) {
    fail(text::format("%@ was copied back to %@, but part of it could not be removed (%@).\n",
                      {current, original, std::strerror(moved.error)}));
  }
}

// Marks the path as moving, runs the work through the environment's runner or, without one,
// inline, and then runs the finishing step the work answers. The closures hold this object, so it
// must still exist when they run.
void InfectedFileActions::startFileWork(const std::string& path, FileWork work) {
  moving_.insert(path);
  FileWork tracked = [this, path, work = std::move(work)]() -> std::function<void()> {
    std::function<void()> finish;
    try {
      // An exception is turned into a finishing step that reports it, so the path is unmarked
      // below in that case too. The text is copied because the exception object ends with the
      // handler.
      finish = work();
    } catch (const std::exception& error) {
      // On the worker nobody else would catch it; the record stays as it was.
      finish = [this, path, what = std::string(error.what())] {
        fail(text::format("%@ could not be moved: %@.\n", {path, what}));
      };
    }
    return [this, path, finish = std::move(finish)] {
      // The path is released before the finishing step, so anything that step sets off no longer
      // sees it as moving. With a and b queued, the end of a leaves b in the set and movesEnded
      // waits; the end of b empties it and makes the call.
      moving_.erase(path);
      if (finish) finish();
      // Once for a whole queue: a scan's thousand moves need not validate the menus a thousand times.
      if (moving_.empty() && environment_.movesEnded) environment_.movesEnded();
    };
  };
  if (environment_.runFileWork) {
    environment_.runFileWork(std::move(tracked));
  } else if (auto finish = tracked()) {
    finish();
  }
}

void InfectedFileActions::excludeFilesFromFutureScans(const std::vector<std::size_t>& rows) {
  if (!environment_.setPreference) return;
  const std::optional<plist::Value> previous = environment_.readPreference
                                                   ? environment_.readPreference(keys::kExcludePatterns)
                                                   : std::nullopt;
  plist::Array patterns;
  // The new entries are added to those already there. A stored value that is not an array is not
  // carried over, and the list starts empty.
  if (previous && previous->array()) patterns = *previous->array();
  std::vector<std::string> excluded;
  for (const std::size_t row : rows) {
    if (row >= list_.size()) continue;
    excluded.push_back(list_.at(row).filePath);
    // That file alone, kept as its bytes (data) when the name is not UTF-8.
    patterns.push_back(exclusionRecordForExactPath(excluded.back()));
  }
  // When no row was valid, the preferences are neither changed nor saved.
  if (excluded.empty()) return;
  environment_.setPreference(plist::Value(std::move(patterns)), keys::kExcludePatterns);
  // An empty result means the save went through; without a savePrefs hook the change counts as
  // done.
  const prefs::CommitError error = environment_.savePrefs ? environment_.savePrefs() : std::nullopt;
  if (!error) return;
  // The list as it was: a later save must not write what the user was told failed.
  environment_.setPreference(previous, keys::kExcludePatterns);
  for (const std::string& path : excluded) {
    fail(text::format("%@ was not excluded from future scans: the preferences could not be saved (%@).\n",
                      {path, *error}));
  }
}

std::string InfectedFileActions::occupiedMessage(const std::string& current, const std::string& original) {
  return text::format("File %@ cannot be put back to %@ as something already exists in that location.",
                      {current, original});
}

std::string InfectedFileActions::preventedMessage(const std::string& current, const std::string& original) {
  return text::format(
      "Something prevented %@ from being put back to %@. Please investigate this and put the file back manually.",
      {current, original});
}

// The beep does not depend on the console policy, the text does. Without a feedback object nothing
// happens.
void InfectedFileActions::fail(const std::string& explanation) {
  if (!environment_.feedback) return;
  environment_.feedback->beep();
  if (environment_.policy.consoleMessages) environment_.feedback->explain(explanation);
}

// The log line loses its trailing line breaks: in "moved.\n" the last other character is at 5, so
// 6 characters are kept. For text made only of line breaks npos + 1 wraps to 0 and nothing is
// left.
void InfectedFileActions::movedWithoutRecord(const std::string& explanation) {
  // Not a failure, so no beep; but the item must not go missing unsaid.
  if (environment_.policy.consoleMessages && environment_.feedback)
    environment_.feedback->explain(explanation);
  else
    systemlog::write(explanation.substr(0, explanation.find_last_not_of('\n') + 1));
}

std::tm InfectedFileActions::now() const {
  // A supplied clock takes precedence over the system time, which makes the stamp in quarantine
  // names predictable for a caller that sets one.
  if (environment_.localTime) return environment_.localTime();
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&clock, &local);
  return local;
}

bool InfectedFileActions::isInTrash(const std::string& path) const {
  return environment_.isInTrash ? environment_.isInTrash(path) : fs::Trash::isInTrash(path);
}

}  // namespace korvane::core
