#pragma once
// The walk clamscan -r makes, made by us for a scan through clamd (which
// takes no exclusions): folders are entered, regular files handed on,
// symbolic links inside folders named and left, other kinds of file passed
// over in silence, exclusions applied to files and folders as clamscan does.
// Items given by the user are followed when they are links. Folders are
// opened beneath their parent's descriptor and never through a link, so a
// folder swapped for a link meanwhile cannot lead the walk elsewhere.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/clamd/ClamscanExclusions.h"

namespace korvane::clamd {

class ScanWalk {
 public:
  struct Events {
    // A regular file to scan; given: named by the user (followed if a link).
    // Answers false to end the walk.
    std::function<bool(std::string path, bool given)> file;
    std::function<void(const std::string& path)> folderEntered;
    // What clamscan prints about an item it does not scan: "Excluded",
    // "Symbolic link", or a problem (then problem is true).
    std::function<void(const std::string& path, const std::string& note, bool problem)> passedOver;
  };

  static void walk(const std::vector<std::string>& items, const ClamscanExclusions& exclusions, const Events& events,
                   const std::atomic<bool>& stop);
};

}  // namespace korvane::clamd
