#pragma once
// Workspace on a freedesktop desktop:
//   open     xdg-open with the path or URL as its one argument (a relative
//            path is made absolute first, so it can never look like an option);
//            a non-zero exit is a failure;
//   reveal   org.freedesktop.FileManager1.ShowItems with file:// URIs (Nautilus,
//            Dolphin, Nemo, Caja, Thunar via its D-Bus service, ...); when no file
//            manager answers, each containing folder is opened instead;
//   launch   a program beside our own executable, in a session of its own.
#include <QDBusConnection>
#include <QObject>

#include "desktop/ports/Workspace.h"

namespace korvane::desktop {

class DesktopWorkspace final : public QObject, public Workspace {
  Q_OBJECT
 public:
  // suiteFolder: where the suite's programs are; by default our executable's folder.
  explicit DesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), std::string suiteFolder = {},
                            QObject* parent = nullptr);

  void openFile(const std::string& path, Done done = {}) override;
  void openUrl(const std::string& url, Done done = {}) override;
  void reveal(const std::vector<std::string>& paths) override;
  bool launchSuiteProgram(const std::string& executableName, const std::vector<std::string>& args = {}) override;

  const std::string& suiteFolder() const { return suiteFolder_; }

 private:
  void runOpener(const std::string& argument, Done done);
  void openContainingFolders(const std::vector<std::string>& paths);

  QDBusConnection bus_;
  std::string suiteFolder_;
};

}  // namespace korvane::desktop
