#pragma once
// An engine version as the checker reads it: the major number is the leading
// integer before the first ".", the minor number everything after it read as one
// decimal number ("0.98.4" gives 0 and 98.4, "0.98.10" gives 0 and 98.1, "1.4.6"
// gives 1 and 4.6). Text without a leading number reads as 0.
#include <string_view>

namespace korvane::core {

struct KVEngineVersion {
  int major = 0;
  double minor = 0.0;

  static KVEngineVersion parse(std::string_view text);

  // Compares major first, then minor.
  bool isAtLeast(int otherMajor, double otherMinor) const;
  bool isAbove(int otherMajor, double otherMinor) const;
  bool isOlderThan(const KVEngineVersion& other) const;
};

// The leading number of text, ignoring what follows it; leading blanks are skipped.
int leadingInteger(std::string_view text);
double leadingDecimal(std::string_view text);

}  // namespace korvane::core
