/*
 * Keeps the records in a vector and, beside it, a count of records per path, so a duplicate check
 * costs one hash lookup instead of a pass over the rows. The two must agree, so adding, updating,
 * removing and clearing change both within the same call. An observer, when set, is called before
 * and after rows come or go, but only afterwards for a changed row.
 */
#include "core/infected/InfectedList.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace korvane::core {

// "/tmp/a//" is trimmed to "/tmp/a" and gives "a"; "//" is trimmed to "/", and a path without a
// slash comes back whole.
std::string lastPathComponent(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed == "/") return "/";
  const auto slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::optional<std::size_t> InfectedList::addToInfectedListTheFile(const std::string& fileName,
                                                                  const std::string& withPath,
                                                                  const std::string& infectionName,
                                                                  const std::string& andStatus) {
  if (containsPath(withPath)) return std::nullopt;
  const std::size_t row = records_.size();
  if (observer_) observer_->aboutToInsertRecord(row);
  records_.push_back(
      InfectedFileRecord{fileName, withPath, infectionName, andStatus, std::nullopt, std::nullopt, std::nullopt});
  countPath(withPath);
  if (observer_) observer_->recordInserted(row);
  return row;
}

std::optional<std::size_t> InfectedList::addDetection(const std::string& path, const std::string& infectionName) {
  return addToInfectedListTheFile(lastPathComponent(path), path, infectionName, "");
}

bool InfectedList::containsPath(const std::string& filePath) const {
  const auto found = pathCounts_.find(filePath);
  return found != pathCounts_.end() && found->second > 0;
}

std::optional<std::size_t> InfectedList::rowOfPath(const std::string& filePath) const {
  if (!containsPath(filePath)) return std::nullopt;
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const InfectedFileRecord& record) { return record.filePath == filePath; });
  // The count above was positive, so the search has found a record and this is never the end
  // position.
  return static_cast<std::size_t>(found - records_.begin());
}

void InfectedList::update(std::size_t row, InfectedFileRecord record) {
  // A row past the end throws here, before anything has changed.
  InfectedFileRecord& current = records_.at(row);
  record.fileName = current.fileName;
  if (record.filePath != current.filePath) {
    // The old path must be uncounted before the record is overwritten below. The new one is not
    // checked for duplicates: a second record at that path makes its count 2.
    uncountPath(current.filePath);
    countPath(record.filePath);
  }
  current = std::move(record);
  if (observer_) observer_->recordChanged(row);
}

void InfectedList::remove(std::vector<std::size_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // From the end, so the rows still to go keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (*row >= records_.size()) continue;
    if (observer_) observer_->aboutToRemoveRecord(*row);
    // Reads the path from the record, so it has to run before the erase.
    uncountPath(records_[*row].filePath);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*row));
    if (observer_) observer_->recordRemoved(*row);
  }
}

void InfectedList::clear() {
  if (observer_) observer_->aboutToClear();
  records_.clear();
  pathCounts_.clear();
  if (observer_) observer_->cleared();
}

void InfectedList::countPath(const std::string& path) { ++pathCounts_[path]; }

void InfectedList::uncountPath(const std::string& path) {
  const auto found = pathCounts_.find(path);
  if (found == pathCounts_.end()) return;
  // With two records at one path the first removal leaves 1, and the path still counts as listed.
  if (--found->second == 0) pathCounts_.erase(found);
}

}  // namespace korvane::core
