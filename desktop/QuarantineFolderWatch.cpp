/*
 * Turns directory notifications for a folder and its records subfolder into one delayed changed()
 * signal. watch() picks the folder, rewatch() adds whichever of the two paths exists and is not
 * yet watched, and each notification restarts the settle timer, whose timeout rewatches before it
 * signals.
 */
#include "desktop/QuarantineFolderWatch.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

#include "core/infected/QuarantineRecordFiles.h"

namespace korvane::desktop {

QuarantineFolderWatch::QuarantineFolderWatch(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  // Counted from the last notification: ones at 0, 30 and 60 ms give a single changed() at about
  // 110 ms.
  settle_.setInterval(50);
  connect(&settle_, &QTimer::timeout, this, [this] {
    rewatch();  // the records folder may have been made meanwhile
    emit changed();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
}

void QuarantineFolderWatch::watch(const std::optional<std::string>& folder) {
  if (folder != folder_) {
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    folder_ = folder;
  }
  rewatch();
}

void QuarantineFolderWatch::rewatch() {
  if (!folder_) return;
  const QString folder = QFile::decodeName(QByteArray::fromStdString(*folder_));
  const QString records = folder + QLatin1Char('/') + QLatin1String(core::QuarantineRecordFiles::kFolderName);
  for (const QString& path : {folder, records})
    // A share that stopped answering is left unwatched rather than holding the program.
    if (!watcher_.directories().contains(path) &&
        reachable_.exists(QFile::encodeName(path).toStdString()).value_or(false))
      watcher_.addPath(path);
}

}  // namespace korvane::desktop
