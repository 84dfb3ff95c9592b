/*
 * Keeps one file in the user's autostart folder that starts the monitor at login. Installing reads
 * the shipped desktop entry, has DesktopEntryText put the given executable on its Exec lines and
 * replaces the file; reading back decodes the Exec line with the same class. No state is kept, so
 * each call works from what is on disk.
 */
#include "desktop/AutostartEntry.h"

#include "desktop/DesktopEntryText.h"
#include "desktop/DesktopIntegration.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"
#include "platform/prefs/AtomicFileWriter.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korvane::desktop {
namespace {

// Relies on the order of DesktopIntegration::programs(), where index 1 is the korvane-sentry
// entry.
const SuiteProgramEntry& sentry() { return DesktopIntegration::programs()[1]; }

}  // namespace

std::string AutostartEntry::path() { return paths::configHome() + "/autostart/" + sentry().entryFile; }

std::optional<std::string> AutostartEntry::install(const std::string& executable, const std::string& templateFolder) {
  const std::string folder = templateFolder.empty() ? resources::folder() + "/applications" : templateFolder;
  std::ifstream in(folder + "/" + sentry().entryFile, std::ios::binary);
  if (!in) return "the monitor's desktop entry is missing from " + folder;
  std::ostringstream shipped;
  shipped << in.rdbuf();
  auto text = DesktopEntryText::withExecutable(shipped.str(), executable);
  if (!text) return "a desktop entry cannot name " + executable;
  // withExecutable leaves a missing final newline missing, and the key added next must begin a
  // line of its own.
  if (!text->empty() && text->back() != '\n') text->push_back('\n');
  *text += "X-GNOME-Autostart-enabled=true\n";
  if (!paths::makeFolders(paths::configHome() + "/autostart", 0700)) return "cannot create the autostart folder";
  return prefs::replaceFileAtomically(path(), *text, 0644).error;
}

// An entry that was already gone (ENOENT) counts as removed.
bool AutostartEntry::remove() { return unlink(path().c_str()) == 0 || errno == ENOENT; }

std::optional<std::string> AutostartEntry::installedExecutable() {
  std::ifstream in(path(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return DesktopEntryText::firstExecProgram(text.str());
}

}  // namespace korvane::desktop
