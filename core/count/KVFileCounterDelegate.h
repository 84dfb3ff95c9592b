#pragma once
// What the file counter asks of the object that started it (the controller).
// The queries are answered from the counter's thread, from settings made on
// the main thread before the count was queued.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/exclusions/PathFilter.h"

namespace korvane::core {

class KVFileCounterDelegate {
 public:
  virtual ~KVFileCounterDelegate() = default;

  // Called on the main thread; the counter waits until it has returned.
  // countNumber is the counter's own (KVFileCounter::countNumber).
  virtual void fileCounterReturned(std::int32_t total, std::uint64_t countNumber) = 0;

  virtual std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string& path) = 0;
  virtual bool quarantineFiles() const = 0;
  virtual std::vector<PathFilter> counterExcludes() const = 0;
  virtual std::vector<std::string> exclusionStringsForRootVolScan() const = 0;
  virtual std::vector<std::string> pathsToScan() const = 0;
  virtual std::optional<std::string> quarantineLocation() const = 0;
};

}  // namespace korvane::core
