#pragma once
// The suite's desktop entries. CMake installs them (share/applications) with
// bare program names; a suite run from its build folder or an unpacked archive
// instead offers, once, to install them for the user with absolute program
// paths, and to make korvane the handler of "korvane:" URLs:
//
//   $XDG_DATA_HOME/applications/org.korvane.Korvane.desktop              korvane %U
//   $XDG_DATA_HOME/applications/org.korvane.Korvane.Korvane-Sentry.desktop
//   $XDG_DATA_HOME/applications/org.korvane.Korvane.Korvane-Latest.desktop
//   xdg-mime default org.korvane.Korvane.desktop x-scheme-handler/korvane
//
// The entries' texts come from share/korvane/applications (the same files CMake
// installs). The user's "don't ask again" is kept in the main application's
// preferences domain under kDontOfferKey.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/Alerts.h"

class QObject;

namespace korvane::prefs {
class UserDefaults;
}

namespace korvane::desktop {

struct SuiteProgramEntry {
  const char* entryFile;   // "org.korvane.Korvane.desktop"
  const char* executable;  // "korvane"
};

class DesktopIntegration {
 public:
  static constexpr const char* kDontOfferKey = "DontOfferDesktopIntegration";
  static constexpr const char* kSchemeHandlerType = "x-scheme-handler/korvane";
  static const std::vector<SuiteProgramEntry>& programs();

  // programFolder: where the executables are (by default our own executable's
  // folder); templateFolder: the shipped entries (share/korvane/applications).
  explicit DesktopIntegration(std::string programFolder = {}, std::string templateFolder = {});

  std::string userApplicationsFolder() const;  // $XDG_DATA_HOME/applications

  // The shipped entry with Exec naming our executable by its absolute path;
  // none when the template is missing or the path cannot be written in an entry.
  std::optional<std::string> entryText(const SuiteProgramEntry& program) const;

  // An installation in a prefix whose share folder is in $XDG_DATA_DIRS and
  // holds our entries: the desktop knows the suite already.
  bool runsFromInstalledLocation() const;
  // Every user entry exists and starts the executables of this folder.
  bool isInstalledForUser() const;
  // The decision to offer: not declined for good, not installed, not already done.
  bool shouldOffer(bool dontAskAgain) const;

  // Writes the user entries, then registers the URL scheme (xdg-mime, and
  // update-desktop-database where present). finished gets none on success,
  // else why not; it runs on the main thread unless context is gone.
  using Finished = std::function<void(const std::optional<std::string>& error)>;
  void installForUser(Finished finished, QObject* context = nullptr) const;

  // Asks once (alerts: install = 1, later = 0, never again = -1) when
  // shouldOffer; "never" is stored in defaults (the main application's domain).
  void offerOnce(Alerts& alerts, prefs::UserDefaults& defaults, Finished finished = {},
                 QObject* context = nullptr) const;

  const std::string& programFolder() const { return programFolder_; }

 private:
  std::string programFolder_;
  std::string templateFolder_;
};

}  // namespace korvane::desktop
