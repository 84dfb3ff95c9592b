/*
 * Decides whether the suite's desktop entries need installing for this user, and installs them.
 * The constructor fixes the program and template folders, and the checks and the installation both
 * build on these. offerOnce asks shouldOffer first, then the user, and hands over to
 * installForUser, which writes the entries before registering the URL scheme through xdg-mime.
 * That last step finishes later, so its outcome arrives through the finished callback and not as a
 * return value.
 */
#include "desktop/DesktopIntegration.h"

#include "desktop/DesktopEntryText.h"
#include "desktop/ProgramRunner.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/AtomicFileWriter.h"
#include "platform/prefs/UserDefaults.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace korvane::desktop {
namespace {

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A lone "/" is kept, so the root folder does not turn into an empty path.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// The order matters: the first entry serves as the sign of an installation and becomes the URL
// handler, and AutostartEntry takes the second by index.
const std::vector<SuiteProgramEntry>& DesktopIntegration::programs() {
  static const std::vector<SuiteProgramEntry> kPrograms = {
      {"org.korvane.Korvane.desktop", "korvane"},
      {"org.korvane.Korvane.Korvane-Sentry.desktop", "korvane-sentry"},
      {"org.korvane.Korvane.Korvane-Latest.desktop", "korvane-latest"},
  };
  return kPrograms;
}

DesktopIntegration::DesktopIntegration(std::string programFolder, std::string templateFolder)
    : programFolder_(std::move(programFolder)), templateFolder_(std::move(templateFolder)) {
  if (programFolder_.empty()) programFolder_ = paths::parentFolder(resources::executablePath());
  if (templateFolder_.empty()) templateFolder_ = resources::folder() + "/applications";
}

std::string DesktopIntegration::userApplicationsFolder() const { return paths::dataHome() + "/applications"; }

std::optional<std::string> DesktopIntegration::entryText(const SuiteProgramEntry& program) const {
  auto shipped = readWhole(templateFolder_ + "/" + program.entryFile);
  if (!shipped) return std::nullopt;
  return DesktopEntryText::withExecutable(*shipped, programFolder_ + "/" + program.executable);
}

bool DesktopIntegration::runsFromInstalledLocation() const {
  // Programs in /usr/bin, for example, belong with the share folder /usr/share.
  const std::string share = paths::parentFolder(programFolder_) + "/share";
  struct stat info = {};
  if (stat((share + "/applications/" + programs().front().entryFile).c_str(), &info) != 0) return false;
  const char* variable = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable means these two folders, the default the XDG base directory
  // specification gives.
  std::string dirs = variable && *variable ? variable : "/usr/local/share/:/usr/share/";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // The list may spell a folder with a slash at its end, as the default does: "/usr/share/" has
    // to equal "/usr/share".
    if (withoutTrailingSlashes(dirs.substr(start, end - start)) == share) return true;
    start = end + 1;
  }
  return false;
}

bool DesktopIntegration::isInstalledForUser() const {
  for (const auto& program : programs()) {
    auto installed = readWhole(userApplicationsFolder() + "/" + program.entryFile);
    if (!installed) return false;
    // Compares the decoded path, not the raw line, since quoting may have changed how it is
    // written. An entry without an Exec line yields none, which also differs. Entries left by a
    // suite in another folder therefore do not count, and the offer can be made again.
    if (DesktopEntryText::firstExecProgram(*installed) != programFolder_ + "/" + program.executable) return false;
  }
  return true;
}

bool DesktopIntegration::shouldOffer(bool dontAskAgain) const {
  return !dontAskAgain && !runsFromInstalledLocation() && !isInstalledForUser();
}

void DesktopIntegration::installForUser(Finished finished, QObject* context) const {
  // Failures found before xdg-mime is running are logged and reported from here, so finished may
  // be called before installForUser returns. Entries already written by then stay in place.
  auto fail = [&](const std::string& why) {
    systemlog::write("desktop entries not installed: " + why);
    if (finished) finished(why);
  };
  const std::string folder = userApplicationsFolder();
  if (!paths::makeFolders(folder, 0755)) return fail("cannot create " + folder);
  for (const auto& program : programs()) {
    auto text = entryText(program);
    if (!text)
      return fail(std::string("no entry for ") + program.executable + " (missing template, or a folder name " +
                  "a desktop entry cannot hold: " + programFolder_ + ")");
    auto written = prefs::replaceFileAtomically(folder + "/" + program.entryFile, *text, 0644);
    if (written.error) return fail(*written.error);
  }
  // update-desktop-database is optional (it refreshes the MIME cache some desktops read).
  ProgramRunner::start("update-desktop-database", {folder});
  // The scheme is registered only after all entries are written, because xdg-mime is given the
  // main entry by its file name. The callback holds its own copy of finished, as it can run after
  // this function has returned.
  auto error = ProgramRunner::start(
      "xdg-mime", {"default", programs().front().entryFile, kSchemeHandlerType},
      [finished](int code) {
        std::optional<std::string> why;
        if (code != 0) {
          why = "xdg-mime could not register the korvane: URL scheme (exit status " + std::to_string(code) + ")";
          systemlog::write(*why);
        }
        if (finished) finished(why);
      },
      context);
  if (error) fail(*error);
}

void DesktopIntegration::offerOnce(Alerts& alerts, prefs::UserDefaults& defaults, Finished finished,
                                   QObject* context) const {
  // No stored value counts as not declined. When there is nothing to offer, the function returns
  // without calling finished.
  auto declined = defaults.object(kDontOfferKey);
  if (!shouldOffer(declined && declined->boolValue())) return;
  Alert alert{strings::text("DESKTOP_INTEGRATION_MESSAGE"), strings::text("DESKTOP_INTEGRATION_INFO"),
              strings::text("DESKTOP_INTEGRATION_INSTALL"), strings::text("DESKTOP_INTEGRATION_LATER"),
              strings::text("DESKTOP_INTEGRATION_NEVER")};
  int answer = alerts.runModal(alert);
  // "Later" matches neither branch: nothing is stored, so a later call can ask again. finished is
  // passed on only when the user chooses to install.
  if (answer == alert_result::kDefault) {
    installForUser(std::move(finished), context);
  } else if (answer == alert_result::kOther) {
    defaults.set(kDontOfferKey, plist::Value(true));
    // A failed save is only logged, and the program carries on.
    if (auto error = defaults.synchronize()) systemlog::write("cannot store the desktop-entry choice: " + *error);
  }
}

}  // namespace korvane::desktop
