#pragma once
// What a view of an infected list hears: rows are numbered in list order, and
// each call comes after the list has changed.
#include <cstddef>

namespace korvane::core {

class InfectedListObserver {
 public:
  virtual ~InfectedListObserver() = default;
  virtual void aboutToInsertRecord(std::size_t row) = 0;
  virtual void recordInserted(std::size_t row) = 0;
  virtual void recordChanged(std::size_t row) = 0;
  virtual void aboutToRemoveRecord(std::size_t row) = 0;
  virtual void recordRemoved(std::size_t row) = 0;
  virtual void aboutToClear() = 0;
  virtual void cleared() = 0;
};

}  // namespace korvane::core
