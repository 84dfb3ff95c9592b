#pragma once
// A quarantine folder as a place that holds items: each item beside its
// record (QuarantineRecordFiles), listed, restored, deleted and aged out at
// any time, by either program, with no index and no lock. Both programs may
// act on one folder at once; every step works on names through descriptors
// and never replaces anything.
//
// Listing also tidies: a record whose item is gone (and that no move holds)
// is dropped with a line in the system log, and a recorded item that lost
// its held modes (a move cut short before they were set) gets them again.
// Items without a record came before records existed, or from elsewhere:
// they are listed from their names, origin unknown.
//
// Runs on any one thread at a time per object; the file system is the only
// shared state.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/infected/QuarantineRecord.h"

namespace korvane::core {

struct HeldItem {
  std::string name;                        // in the quarantine folder
  std::string path;                        // the quarantine folder's path and name
  std::optional<QuarantineRecord> record;  // none: origin unknown
  bool isFolder = false;
  unsigned long long size = 0;
  std::time_t held = 0;  // the record's time, else when the item last changed (its arrival)

  bool operator==(const HeldItem& other) const {
    return name == other.name && path == other.path && isFolder == other.isFolder && size == other.size &&
           held == other.held && record.has_value() == other.record.has_value();
  }
};

struct RestoreOutcome {
  enum class Kind {
    Restored,
    Taken,        // something is at the destination: nothing was moved
    NoFolder,     // the destination's folder is gone or cannot be reached
    NoOrigin,     // an item without a record needs a folder to go to
    ItemMissing,  // the held item is gone
    Failed,
  };
  Kind kind = Kind::Failed;
  std::string restoredPath;
  int error = 0;
  explicit operator bool() const { return kind == Kind::Restored; }
};

class QuarantineVault {
 public:
  explicit QuarantineVault(std::string folder);
  const std::string& folder() const { return folder_; }

  // Every held item, in folder order; none when the folder cannot be read
  // (error set), an empty list when it does not exist yet.
  std::vector<HeldItem> items(int* error = nullptr) const;
  std::optional<HeldItem> item(const std::string& name) const;

  // Back to where the item was found, or into intoFolder under its found
  // name; modes and times as recorded, nothing overwritten.
  RestoreOutcome restore(const std::string& name, const std::optional<std::string>& intoFolder = std::nullopt) const;
  // Removes the item for good, then its record; answers errno (0 when done).
  int remove(const std::string& name) const;
  // Removes every item held since before cutoff; answers how many went.
  int removeHeldBefore(std::time_t cutoff) const;

  // The hooks of a put back that moves a held item out by other means:
  // before the move its recorded modes come back; after it, the record goes
  // and the item gets its own mode and times, or, when the move failed, the
  // held modes again. Nothing happens to items without a record.
  static std::optional<QuarantineRecord> prepareToLeave(const std::string& heldPath);
  static void left(const std::string& heldPath, const std::optional<QuarantineRecord>& record,
                   const std::optional<std::string>& newPath);

 private:
  std::string folder_;
};

}  // namespace korvane::core
