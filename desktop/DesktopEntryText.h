#pragma once
// Writing values of freedesktop desktop entries (.desktop files).
#include <optional>
#include <string>
#include <string_view>

namespace korvane::desktop {

class DesktopEntryText {
 public:
  // One argument of an Exec key, quoted as the Desktop Entry specification
  // requires (double quotes with \" \` \$ \\ when it holds a reserved
  // character, "%" doubled) and escaped as a string value (each "\" doubled).
  // None when the argument cannot be written: not UTF-8, or a control character.
  static std::optional<std::string> execArgument(std::string_view argument);

  // The entry with the program of every Exec line (its first word) replaced by
  // the executable, an absolute path; none when the path cannot be written.
  static std::optional<std::string> withExecutable(std::string_view entry, std::string_view executable);

  // The program of the first Exec line, unquoted (for comparing installed entries).
  static std::optional<std::string> firstExecProgram(std::string_view entry);

  static bool isValidUtf8(std::string_view text);
};

}  // namespace korvane::desktop
