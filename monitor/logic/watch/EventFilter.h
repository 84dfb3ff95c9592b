#pragma once
// The monitor's rules in front of the dispatcher: which file events queue
// their path, and which paths are never queued.
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::monitor {

// What one event (with FSEvents-style flags) does, tested in this order:
// removed -> forget; a created or renamed folder -> ignore (the stream reports
// what it holds, one by one) unless it must be scanned whole; any other
// created or renamed item -> queue; not modified -> ignore
// (attribute and owner changes alone); a modified file -> queue; a modified
// folder that must be rescanned -> queue; any other modified folder -> ignore.
enum class EventAction { Forget, Queue, Ignore };
EventAction actionForEvent(std::uint32_t flags);

// Whether path lies at or below folder, by whole path components.
bool isAtOrBelow(const std::string& path, const std::string& folder);

class WaitingListFilter {
 public:
  // scanLog: the monitor's own scan log (and its rotation's files beside it). flatFolders: the folders watched
  // without their subfolders. neverScanned: folders whose contents are ours
  // (the quarantine folder, our private temporary folder).
  WaitingListFilter(std::string scanLog = {}, std::vector<std::string> flatFolders = {},
                    std::vector<std::string> neverScanned = {});

  // True when path may be handed to the dispatcher. A flat folder N turns away
  // N itself and everything below its direct contents, whatever other folders
  // are watched.
  bool admits(const std::string& path) const;

  const std::vector<std::string>& flatFolders() const { return flatFolders_; }

 private:
  // The scan log, or a file its rotation keeps beside it (archives, lock, journal).
  bool isScanLogOrItsCompanion(const std::string& path) const;

  std::string scanLog_;
  std::vector<std::string> flatFolders_;
  std::vector<std::string> neverScanned_;
};

}  // namespace korvane::monitor
