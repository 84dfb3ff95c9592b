#pragma once
// Tells when the held items of a quarantine folder may have changed: the
// folder and its records folder are watched (inotify through
// QFileSystemWatcher), so a restore or a quarantine by the other program is
// seen as well. A burst of changes is told once.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <optional>
#include <string>

#include "platform/fs/BoundedExistence.h"

namespace korvane::desktop {

class QuarantineFolderWatch final : public QObject {
  Q_OBJECT

 public:
  explicit QuarantineFolderWatch(QObject* parent = nullptr);

  // Watches folder from now on (none: nothing); a folder made later is
  // picked up at the next call.
  void watch(const std::optional<std::string>& folder);

 signals:
  void changed();

 private:
  void rewatch();

  QFileSystemWatcher watcher_;
  fs::BoundedExistence reachable_{std::chrono::milliseconds(500)};
  QTimer settle_;
  std::optional<std::string> folder_;
};

}  // namespace korvane::desktop
