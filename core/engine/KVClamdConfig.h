#pragma once
// Where the daemon's configuration lies and which socket it names.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

class KVClamdConfig {
 public:
  // The distribution keeps the configuration of the engine under "/usr" in
  // /etc/clamav; every other prefix has it in its own etc folder.
  static std::string pathForPrefix(const std::string& enginePrefix);

  // The value of the last line of at least 13 characters holding "LocalSocket ":
  // the text after its first occurrence up to the next one or the line's end.
  // Lines are taken as written, commented ones too, and nothing is trimmed.
  static std::optional<std::string> localSocket(std::string_view configText);

  // The engine's updater configuration, by the same rule as clamd's.
  static std::string freshclamPathForPrefix(const std::string& enginePrefix);
  // The value of a setting as the engine reads it: the last line whose first
  // word is name, not commented out, with the blanks around its value trimmed.
  static std::optional<std::string> setting(std::string_view configText, std::string_view name);
  // The whole of a small configuration file; none when it cannot be read.
  static std::optional<std::string> readFile(const std::string& path);
};

}  // namespace korvane::core
