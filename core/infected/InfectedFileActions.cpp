#include "core/infected/InfectedFileActions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "core/controller/KVUtils.h"
#include "core/infected/InfectionTag.h"
#include "core/infected/ItemLocation.h"
#include "core/infected/ItemMover.h"
#include "core/infected/QuarantineName.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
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

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string reasonOf(const MoveOutcome& outcome) {
  switch (outcome.failure) {
    case MoveOutcome::Failure::SourceMissing: return "it is no longer there";
    case MoveOutcome::Failure::SourceIsLink: return "it has been replaced by a symbolic link";
    case MoveOutcome::Failure::DestinationTaken: return "every name tried is taken";
    default: return std::strerror(outcome.error);
  }
}

// A Trash item files/NAME has its description in info/NAME.trashinfo.
void forgetTrashInfo(const std::string& trashedPath) {
  const std::string filesFolder = parentFolderOf(trashedPath);
  if (lastPathComponent(filesFolder) != "files") return;
  const std::string info = joinPath(parentFolderOf(filesFolder),
                                    "info/" + lastPathComponent(trashedPath) + ".trashinfo");
  if (const ItemLocation location = ItemLocation::open(info))
    ::unlinkat(location.folderFd(), location.name().c_str(), 0);
}

}  // namespace

void useController(InfectedActionsEnvironment& environment, KVUtils& utils) {
  environment.looksLikeMail = [&utils](const std::string& path) { return utils.checkIfPathLooksLikeEmail(path); };
  environment.quarantineLocation = [&utils] { return utils.quarantineLocation(); };
  environment.isInTrash = [&utils](const std::string& path) { return utils.isFileInTrash(path); };
  environment.readPreference = [&utils](const std::string& key) { return utils.readPreferenceForKey(key); };
  environment.setPreference = [&utils](plist::Value value, const std::string& key) {
    utils.setPreference(std::move(value), key);
  };
}

InfectedFileActions::InfectedFileActions(InfectedList& list, InfectedActionsEnvironment environment)
    : list_(list), environment_(std::move(environment)) {}

std::optional<std::size_t> InfectedFileActions::recordDetection(const std::string& path,
                                                                const std::string& infectionName) {
  const auto row = list_.addDetection(path, infectionName);
  if (environment_.policy.tagFiles) InfectionTag::makeVisibleAndTagFile(path);
  return row;
}

int InfectedFileActions::checkIfLooksLikeMailAndPromptForFile(const std::string& path) {
  if (!environment_.looksLikeMail || !environment_.looksLikeMail(path)) return -1;
  if (!environment_.alerts) return 0;
  KVAlert alert;
  alert.title = strings::format("ARE_YOU_SURE", {lastPathComponent(path)});
  alert.defaultButton = strings::text("NO");
  // "YES" is the third button, not the alternate one: Escape chooses the
  // alternate button, and Escape must never move a file. With no alternate
  // it chooses the default, "NO".
  alert.otherButton = strings::text("YES");
  return environment_.alerts->runModal(alert) == kMailQuestionYes ? 1 : 0;
}

bool InfectedFileActions::quarantineFileAtIndex(std::size_t row) {
  if (row >= list_.size()) return false;
  InfectedFileRecord record = list_.at(row);
  if (checkIfLooksLikeMailAndPromptForFile(record.filePath) == 0) return false;
  if (!record.status.empty()) return false;

  const auto failure = [&](const std::string& reason) {
    fail(text::format("%@ could not be quarantined: %@.\n", {record.filePath, reason}));
    return false;
  };
  const auto folder = environment_.quarantineLocation ? environment_.quarantineLocation() : std::nullopt;
  if (!folder || folder->empty()) return failure("no quarantine folder is set");
  const ItemLocation destination = ItemLocation::openFolder(*folder);
  if (!destination) {
    return failure(
        text::format("the quarantine folder %@ cannot be opened (%@)", {*folder, std::strerror(destination.error())}));
  }

  const std::string stamp = QuarantineName::stamp(now());
  std::string candidate = lastPathComponent(record.filePath);
  const auto names = [&](unsigned attempt) -> std::optional<std::string> {
    if (attempt > 0) candidate = QuarantineName::nextName(candidate, stamp);
    return candidate;
  };
  const MoveOutcome moved = ItemMover::move(ItemLocation::open(record.filePath), destination.folderFd(), names);
  if (!moved) return failure(reasonOf(moved));

  const std::string original = record.filePath;
  record.status = statusText("QUARANTINED", "Quarantined");
  record.originalFilePath = original;
  record.filePath = joinPath(*folder, *moved.movedToName);
  list_.update(row, record);
  if (moved.failure != MoveOutcome::Failure::None) {
    fail(text::format("%@ was copied to %@, but part of it could not be removed (%@).\n",
                      {original, record.filePath, std::strerror(moved.error)}));
  }
  return true;
}

void InfectedFileActions::quarantineFile(const std::vector<std::size_t>& rows) {
  for (const std::size_t row : rows) quarantineFileAtIndex(row);
}

void InfectedFileActions::deleteFile(const std::vector<std::size_t>& rows) {
  for (const std::size_t row : rows) {
    if (row >= list_.size()) continue;
    InfectedFileRecord record = list_.at(row);
    if (environment_.policy.skipRowsInTrash && isInTrash(record.filePath)) continue;
    if (checkIfLooksLikeMailAndPromptForFile(record.filePath) == 0) continue;
    const fs::TrashResult trashed = environment_.moveToTrash ? environment_.moveToTrash(record.filePath)
                                                             : fs::Trash::moveToTrash(record.filePath);
    if (!trashed) {
      fail(text::format("%@ could not be moved to the Trash: %@.\n", {record.filePath, trashed.error}));
      continue;
    }
    record.status = statusText("TRASHED", "Trashed");
    record.originalFilePath = record.filePath;
    record.filePath = *trashed.trashedPath;
    list_.update(row, record);
  }
}

void InfectedFileActions::putBack(const std::vector<std::size_t>& rows) {
  for (const std::size_t row : rows) {
    if (row >= list_.size()) continue;
    InfectedFileRecord record = list_.at(row);
    if (!record.originalFilePath || record.originalFilePath->empty() || *record.originalFilePath == record.filePath)
      continue;
    const std::string original = *record.originalFilePath;
    const std::string current = record.filePath;

    const ItemLocation destination = ItemLocation::open(original);
    const std::string name = destination.name();
    const auto onlyName = [&](unsigned attempt) -> std::optional<std::string> {
      return attempt == 0 ? std::optional<std::string>(name) : std::nullopt;
    };
    const MoveOutcome moved = destination
                                  ? ItemMover::move(ItemLocation::open(current), destination.folderFd(), onlyName)
                                  : MoveOutcome{std::nullopt, MoveOutcome::Failure::Other, destination.error()};
    if (!moved) {
      fail(moved.failure == MoveOutcome::Failure::DestinationTaken ? occupiedMessage(current, original)
                                                                   : preventedMessage(current, original));
      continue;
    }
    if (record.status == statusText("TRASHED", "Trashed")) forgetTrashInfo(current);
    record.status.clear();
    record.filePath = original;
    record.originalFilePath = std::string();
    list_.update(row, record);
    if (moved.failure != MoveOutcome::Failure::None) {
      fail(text::format("%@ was copied back to %@, but part of it could not be removed (%@).\n",
                        {current, original, std::strerror(moved.error)}));
    }
  }
}

void InfectedFileActions::excludeFilesFromFutureScans(const std::vector<std::size_t>& rows) {
  plist::Array patterns;
  if (environment_.readPreference) {
    if (const auto stored = environment_.readPreference(keys::kExcludePatterns); stored && stored->array())
      patterns = *stored->array();
  }
  for (const std::size_t row : rows) {
    if (row >= list_.size()) continue;
    const std::string& path = list_.at(row).filePath;
    // A name the preferences cannot hold as text would keep the whole list
    // from being saved; it is left out and said.
    if (plist::writeXml(plist::Value(path)).error) {
      fail(text::format("%@ cannot be excluded from future scans: its name cannot be stored in the preferences.\n",
                        {path}));
      continue;
    }
    patterns.push_back(plist::Dictionary{
        {"excludePattern", path}, {"excludeEnabled", true}, {"excludeRegEx", false}, {"excludeComments", ""}});
  }
  if (environment_.setPreference) environment_.setPreference(plist::Value(std::move(patterns)), keys::kExcludePatterns);
  if (environment_.savePrefs) environment_.savePrefs();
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

void InfectedFileActions::fail(const std::string& explanation) {
  if (!environment_.feedback) return;
  environment_.feedback->beep();
  if (environment_.policy.consoleMessages) environment_.feedback->explain(explanation);
}

std::tm InfectedFileActions::now() const {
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
