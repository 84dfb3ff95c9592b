#pragma once
// Moves one item (a file, or a package folder as one item) into a folder
// under a name that nothing else has there, without ever replacing what is
// there: renameat2(RENAME_NOREPLACE), the next candidate name on EEXIST.
//
// Across file systems the item is copied to a hidden temporary name inside
// the destination folder, synced, given its final name the same way, and only
// then is the original removed; any failure removes the copy and leaves the
// original where it was. A file still being written meanwhile (its size,
// change or modification time differ after the copy) is not moved: the copy
// would lack what came after it. The hidden copy is claimed while it exists
// (MovingCopy), and copies abandoned by earlier moves are removed first. The
// item itself is never a symbolic link here: a detected file that became one
// is refused rather than moved.
#include <functional>
#include <optional>
#include <string>

#include "core/infected/ItemLocation.h"

namespace korvane::core {

struct MoveOutcome {
  enum class Failure { None, SourceMissing, SourceIsLink, SourceChanged, DestinationTaken, Other };
  std::optional<std::string> movedToName;  // the final name in the destination folder
  Failure failure = Failure::None;
  int error = 0;                          // errno of the failure
  std::optional<ItemIdentity> movedItem;  // the item under its final name
  explicit operator bool() const { return movedToName.has_value(); }
};

class ItemMover {
 public:
  // The name to try at attempt n (0 first); none ends the attempts, the last
  // one then counting as taken.
  using NameChooser = std::function<std::optional<std::string>(unsigned attempt)>;

  static MoveOutcome move(const ItemLocation& from, int toFolder, const NameChooser& names);
  // Only when the item is still expected (same device, inode and kind):
  // SourceChanged otherwise, and nothing moved.
  static MoveOutcome move(const ItemLocation& from, int toFolder, const NameChooser& names,
                          const std::optional<ItemIdentity>& expected);

  // Attempts beyond this many names count as taken (a name grows with each).
  static constexpr unsigned kMaxAttempts = 64;
};

}  // namespace korvane::core
