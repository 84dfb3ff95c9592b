#pragma once
// The infected list: records in the order they were found, at most one per
// "filePath" at the moment a record is added. The check is a hash lookup, so
// a scan with thousands of detections stays linear.
//
// Rows are indices into the list. Changing a record's "filePath" goes through
// update() so the lookup follows it. One observer (the table model) hears
// every change; main thread only, like everything that touches the list.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/infected/InfectedFileRecord.h"
#include "core/infected/InfectedListObserver.h"

namespace korvane::core {

class InfectedList {
 public:
  InfectedList() = default;
  InfectedList(const InfectedList&) = delete;
  InfectedList& operator=(const InfectedList&) = delete;

  // Adds a record unless one with that "filePath" is listed; answers the new
  // row, or none when nothing was added.
  std::optional<std::size_t> addToInfectedListTheFile(const std::string& fileName, const std::string& withPath,
                                                      const std::string& infectionName, const std::string& andStatus);
  // The record for a detection: "fileName" is the path's last component.
  std::optional<std::size_t> addDetection(const std::string& path, const std::string& infectionName);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const InfectedFileRecord& at(std::size_t row) const { return records_.at(row); }
  const std::vector<InfectedFileRecord>& records() const { return records_; }
  bool containsPath(const std::string& filePath) const;
  std::optional<std::size_t> rowOfPath(const std::string& filePath) const;  // the first such row

  // Replaces the record at row (its "fileName" stays as it was).
  void update(std::size_t row, InfectedFileRecord record);
  // Removes the given rows (any order, duplicates and rows past the end ignored).
  void remove(std::vector<std::size_t> rows);
  void clear();

  void setObserver(InfectedListObserver* observer) { observer_ = observer; }

 private:
  void countPath(const std::string& path);
  void uncountPath(const std::string& path);

  std::vector<InfectedFileRecord> records_;
  // Records per "filePath": a move may bring two records to one path later.
  std::unordered_map<std::string, std::size_t> pathCounts_;
  InfectedListObserver* observer_ = nullptr;
};

// The last component of a path ("/" for "/"; trailing slashes ignored).
std::string lastPathComponent(const std::string& path);

}  // namespace korvane::core
