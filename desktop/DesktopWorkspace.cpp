/*
 * Hands files, URLs and folders to the desktop and starts programs that sit beside our own.
 * openFile and openUrl end in runOpener, which reports through the Done callback and logs its
 * failures. reveal asks a file manager over D-Bus and comes back to runOpener, once per folder,
 * when there is no bus or the call fails. launchSuiteProgram stands apart: it answers at once, and
 * its answer covers the start alone.
 */
#include "desktop/DesktopWorkspace.h"

#include "desktop/ProgramRunner.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"
#include "platform/base/SystemLog.h"
#include "platform/fs/UriEncoding.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <cctype>
#include <climits>
#include <set>
#include <unistd.h>

namespace korvane::desktop {
namespace {

// When getcwd fails, for example because the folder was deleted, the path is taken from the root.
// Parts such as ".." are kept, and nothing checks that the file exists.
std::string absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char buffer[PATH_MAX];
  std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
  return cwd + "/" + path;
}

// The size test keeps the root: "/home/a//" becomes "/home/a", while "///" ends as "/".
std::string trimmedSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(QDBusConnection bus, std::string suiteFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), suiteFolder_(std::move(suiteFolder)) {
  if (suiteFolder_.empty()) suiteFolder_ = paths::parentFolder(resources::executablePath());
}

void DesktopWorkspace::runOpener(const std::string& argument, Done done) {
  auto error = ProgramRunner::start(
      "xdg-open", {argument},
      [done, argument](int code) {
        if (code == 0) {
          if (done) done(true, {});
          return;
        }
        std::string why = "xdg-open could not open " + argument + " (exit status " + std::to_string(code) + ")";
        systemlog::write(why);
        if (done) done(false, why);
      },
      this);
  // done is called here before runOpener returns, so a caller must be ready for its callback while
  // still inside openFile or openUrl.
  if (error) {
    systemlog::write(*error);
    if (done) done(false, *error);
  }
}

void DesktopWorkspace::openFile(const std::string& path, Done done) { runOpener(absolute(path), std::move(done)); }

void DesktopWorkspace::openUrl(const std::string& url, Done done) {
  // "scheme:..." only: anything else could be read as an option of xdg-open.
  auto colon = url.find(':');
  // The first character that no scheme may hold must be the colon itself. "mailto:x" passes with
  // both at 6; "my file:x" fails, as the space at 2 comes before the colon at 7. Without a colon
  // both searches give npos and would compare equal, hence the separate test.
  bool schemeFirst = !url.empty() && std::isalpha(static_cast<unsigned char>(url[0])) && colon != std::string::npos &&
                     url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") ==
                         colon;
  if (!schemeFirst) {
    if (done) done(false, "not a URL: " + url);
    return;
  }
  runOpener(url, std::move(done));
}

void DesktopWorkspace::reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::vector<std::string> absolutePaths;
  QStringList uris;
  for (const auto& path : paths) {
    absolutePaths.push_back(trimmedSlashes(absolute(path)));
    uris << QString::fromStdString(fs::fileUri(absolutePaths.back()));
  }
  if (!bus_.isConnected()) {
    openContainingFolders(absolutePaths);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // The reply comes after reveal has returned, so the lambda holds its own copy of the paths. With
  // this as context, it does not run once the workspace is destroyed.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, absolutePaths](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<> reply = *finished;
    finished->deleteLater();
    if (reply.isError()) openContainingFolders(absolutePaths);
  });
}

void DesktopWorkspace::openContainingFolders(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  // The set opens a shared folder once: "/a/x" and "/a/y" give one "/a".
  for (const auto& path : paths) folders.insert(::korvane::paths::parentFolder(path));
  for (const auto& folder : folders) runOpener(folder, {});
}

bool DesktopWorkspace::launchSuiteProgram(const std::string& executableName, const std::vector<std::string>& args) {
  // A slash could lead out of suiteFolder_, and an empty name would mean the folder itself, which
  // access can report as executable.
  if (executableName.empty() || executableName.find('/') != std::string::npos) return false;
  const std::string program = suiteFolder_ + "/" + executableName;
  if (access(program.c_str(), X_OK) != 0) {
    systemlog::write("cannot launch " + program + ": not found or not executable");
    return false;
  }
  auto error = ProgramRunner::start(program, args, {}, nullptr, {false, true});
  if (error) {
    systemlog::write(*error);
    return false;
  }
  return true;
}

}  // namespace korvane::desktop
