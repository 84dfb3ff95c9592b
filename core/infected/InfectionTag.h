#pragma once
// The mark left on an infected file: the extended attribute
// "user.org.korvane.Korvane.infection-state" holding the 8 bytes "infected".
// Linux has no hidden-file flag apart from a leading dot in the name, so
// there is nothing to clear to make the file show in file browsers.
#include <string>

namespace korvane::core {

class InfectionTag {
 public:
  static constexpr const char* kAttributeName = "user.org.korvane.Korvane.infection-state";
  static constexpr const char* kValue = "infected";

  // Tags the item at path itself (a symbolic link is not followed, so a file
  // swapped for a link tags nothing elsewhere; Linux keeps no user attributes
  // on links, so that is a failure). A failure is written to the
  // system log as "something went wrong setting the extended attribute" and
  // answered false.
  static bool makeVisibleAndTagFile(const std::string& path);
};

}  // namespace korvane::core
