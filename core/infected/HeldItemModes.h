#pragma once
// The permissions of an item while the quarantine folder holds it, and the
// way back. Held, a file is 0400 and a folder 0500, everything inside it
// likewise: nothing held can be run, set an identity or be changed by
// accident. Symbolic links inside a folder are left as they are, and nothing
// here follows one. Items are named by a folder descriptor and a name.
#include <string>
#include <vector>

#include "core/infected/QuarantineRecord.h"

namespace korvane::core {

class HeldItemModes {
 public:
  static constexpr mode_t kFileMode = 0400;
  static constexpr mode_t kFolderMode = 0500;

  // The modes and times of everything inside a folder, parents before children.
  static std::vector<QuarantineRecord::Member> membersOf(int folder, const std::string& name);
  // Gives folder/name and its contents the held modes; answers errno of the first failure.
  static int neutralise(int folder, const std::string& name);
  // Whether folder/name and everything inside it has the held modes.
  static bool isNeutral(int folder, const std::string& name);
  // Brings back the recorded modes and times of a folder's contents (deepest
  // first), and the item's own mode, which a folder keeps owner-writable and
  // searchable until finishReturn so that it can still be moved.
  static int prepareReturn(int folder, const std::string& name, const QuarantineRecord& record);
  // The item's own recorded mode, times and (where allowed) owner, once it is back.
  static int finishReturn(int folder, const std::string& name, const QuarantineRecord& record);
  // Makes a held folder and its contents removable by its owner.
  static void makeRemovable(int folder, const std::string& name);
};

}  // namespace korvane::core
