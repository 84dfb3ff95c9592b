#pragma once
// Orders version texts the way release feeds write them: "1.10" after "1.9",
// "1.0" after "1.0b2" and "1.0rc1" (a word after the numbers marks a pre-release),
// "1.0.1" after "1.0", "1.0" equal to "1.0.0", "2.0-beta.2" after "2.0-beta.1".
// Numbers of any length compare by value; words compare without case.
#include <string_view>

namespace korvane::selfupdate {

// Negative when a is older than b, 0 when equal, positive when newer.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace korvane::selfupdate
