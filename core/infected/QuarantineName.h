#pragma once
// Names in the quarantine folder. A file keeps its name unless that is taken;
// then the time stamp "HH.MM.SS" (local time, taken once per move) goes before
// its extension, again on every further collision:
//
//   invoice.pdf -> invoice 14.05.09.pdf -> invoice 14.05.09 14.05.09.pdf
//   archive.tar.gz -> archive.tar 14.05.09.gz        README -> README 14.05.09
//
// The extension is the text after the last dot; a leading dot (".profile")
// starts a hidden name, not an extension. A name never grows past the 255
// bytes a file name may have: the part before the stamp is shortened (whole
// UTF-8 characters kept), and where that no longer makes a new name, a count
// follows the stamp ("invoice…x 14.05.09 3.pdf").
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace korvane::core {

class QuarantineName {
 public:
  // "%H.%M.%S" of a broken-down local time.
  static std::string stamp(const std::tm& localTime);
  // The extension of a file name ("" when it has none).
  static std::string extension(std::string_view name);
  static constexpr std::size_t kMaxNameBytes = 255;

  // The name to try after name was taken.
  static std::string nextName(std::string_view name, std::string_view stamp);
  // The name to try at attempt (0: found itself), every one different.
  static std::string nameAt(std::string_view found, std::string_view stamp, unsigned attempt);
};

}  // namespace korvane::core
