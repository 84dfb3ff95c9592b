#pragma once
// The monitor's login item: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.korvane.Korvane.Korvane-Sentry.desktop,
// which GNOME, Plasma, Xfce, LXQt, Cinnamon, MATE and most others start at
// login. Its text is the monitor's desktop entry with Exec naming the given
// executable.
#include <optional>
#include <string>

namespace korvane::desktop {

class AutostartEntry {
 public:
  static std::string path();

  // Writes (or replaces) the entry for the monitor at executable (absolute);
  // none on success, else why not.
  static std::optional<std::string> install(const std::string& executable, const std::string& templateFolder = {});
  // Removes it; true when no entry is left.
  static bool remove();
  // The executable the entry starts, when there is one.
  static std::optional<std::string> installedExecutable();
};

}  // namespace korvane::desktop
