#pragma once
// The quarantine folder's side of one quarantine move, on the move's thread:
//
//   QuarantineAdmission admission(folderFd, item, path, detection);  // 0700 folder, facts of the item
//   if (admission.error()) ...refuse...
//   MoveOutcome moved = ItemMover::move(item, folderFd, admission.recording(names));
//   admission.finish(moved);                                    // neutralised, or the record gone
//
// Each candidate name gets its record before the rename to it is tried, so
// at every moment the item is either where it was found or held with its
// record. A name whose record exists (another item's, or one left by a crash)
// counts as taken.
#include <ctime>
#include <optional>
#include <string>

#include "core/infected/ItemLocation.h"
#include "core/infected/ItemMover.h"
#include "core/infected/QuarantineRecord.h"

namespace korvane::core {

class QuarantineAdmission {
 public:
  // item is foundPath opened.
  QuarantineAdmission(int quarantineFolder, const ItemLocation& item, const std::string& foundPath,
                      const std::string& detection, std::time_t now = std::time(nullptr));
  ~QuarantineAdmission();
  QuarantineAdmission(const QuarantineAdmission&) = delete;
  QuarantineAdmission& operator=(const QuarantineAdmission&) = delete;

  // errno when the folder or the item cannot be described; the move must not start.
  int error() const { return error_; }
  ItemMover::NameChooser recording(ItemMover::NameChooser names);
  // Neutralises the held item, or removes the record of a move that failed.
  // Answers errno of a failed neutralisation (the item stays held).
  int finish(const MoveOutcome& moved);

  // The facts a record keeps about folder/name (its name field left to fill).
  static std::optional<QuarantineRecord> describe(int folder, const std::string& name, const std::string& detection,
                                                  std::time_t now, int& error);

 private:
  void dropRecord();

  int folder_;
  int records_ = -1;
  int error_ = 0;
  QuarantineRecord record_;
  int lockedRecord_ = -1;  // the record of the name being tried
  unsigned nextAttempt_ = 0;
};

}  // namespace korvane::core
