#pragma once
// Estimates how many files a scan will reach: walks the scan's paths with the
// scan's exclusions in their filter form and hands the total to the delegate
// on the main thread. Runs once, on an OperationQueue; a cancel ends the walk
// in hand and still delivers the partial total.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/count/KVFileCounterDelegate.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/Operation.h"

namespace korvane::core {

class KVFileCounter : public threads::Operation {
 public:
  // delegate and mainLoop must outlive the queue the counter runs on.
  KVFileCounter(KVFileCounterDelegate& delegate, RunLoop& mainLoop);

  const std::vector<std::string>& thePathsToScan() const { return thePathsToScan_; }
  void setThePathsToScan(std::vector<std::string> paths) { thePathsToScan_ = std::move(paths); }
  // Tells this count from earlier ones when its total arrives.
  std::uint64_t countNumber() const { return countNumber_; }
  void setCountNumber(std::uint64_t number) { countNumber_ = number; }

  void main() override;

  // Files below path (1 for a path that is missing or not a folder).
  std::int32_t countFilesForPath(const std::string& path, const std::vector<PathFilter>& excludeList, bool quarantineOn,
                                 const std::optional<std::string>& quarantineDir);

 private:
  std::int32_t count();

  KVFileCounterDelegate& delegate_;
  RunLoop& mainLoop_;
  std::vector<std::string> thePathsToScan_;
  std::uint64_t countNumber_ = 0;
};

}  // namespace korvane::core
