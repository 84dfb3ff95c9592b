#include "widget/ChangeWatcher.h"

#include <QFile>

#include "platform/base/Paths.h"

namespace korvane::widget {
namespace {

constexpr int kSettleMilliseconds = 150;

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

void watch(QFileSystemWatcher& watcher, const std::string& path) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(path));
  if (!watcher.files().contains(name) && !watcher.directories().contains(name)) watcher.addPath(name);
}

}  // namespace

ChangeWatcher::ChangeWatcher(std::vector<std::string> files, QObject* parent)
    : QObject(parent), files_(std::move(files)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &ChangeWatcher::changed);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ChangeWatcher::noticed);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &ChangeWatcher::noticed);
  arm();
}

void ChangeWatcher::arm() {
  for (const auto& file : files_) {
    if (paths::exists(file)) watch(watcher_, file);
    std::string folder = parentOf(file);
    while (!paths::exists(folder) && folder != "/") folder = parentOf(folder);
    watch(watcher_, folder);
  }
}

void ChangeWatcher::noticed() {
  arm();
  // Gather from the first change on, without restarting: a log that never
  // pauses must still be shown.
  if (!settle_.isActive()) settle_.start();
}

}  // namespace korvane::widget
