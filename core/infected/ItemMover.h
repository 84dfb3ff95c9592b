#pragma once
// Moves one item (a file, or a package folder as one item) into a folder
// under a name that nothing else has there, without ever replacing what is
// there: renameat2(RENAME_NOREPLACE), the next candidate name on EEXIST.
//
// Across file systems the item is copied to a hidden temporary name inside
// the destination folder, synced, given its final name the same way, and only
// then is the original removed; any failure removes the copy and leaves the
// original where it was. The hidden copy is claimed while it exists
// (MovingCopy), and copies abandoned by earlier moves are removed first. The
// item itself is never a symbolic link here: a detected file that became one
// is refused rather than moved.
#include <functional>
#include <optional>
#include <string>

#include "core/infected/ItemLocation.h"

namespace korvane::core {

struct MoveOutcome {
  enum class Failure { None, SourceMissing, SourceIsLink, DestinationTaken, Other };
  std::optional<std::string> movedToName;  // the final name in the destination folder
  Failure failure = Failure::None;
  int error = 0;  // errno of the failure
  explicit operator bool() const { return movedToName.has_value(); }
};

class ItemMover {
 public:
  // The name to try at attempt n (0 first); none ends the attempts, the last
  // one then counting as taken.
  using NameChooser = std::function<std::optional<std::string>(unsigned attempt)>;

  static MoveOutcome move(const ItemLocation& from, int toFolder, const NameChooser& names);

  // Attempts beyond this many names count as taken (a name grows with each).
  static constexpr unsigned kMaxAttempts = 64;
};

}  // namespace korvane::core
