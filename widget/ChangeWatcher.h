#pragma once
// Tells when any of a few files changes, by inotify through QFileSystemWatcher.
// A file replaced by rename (as the preferences store commits) drops out of a
// file watch, so each file's folder is watched too and the file is watched
// again after every change; a folder that does not exist yet is noticed
// through its nearest existing parent.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

namespace korvane::widget {

class ChangeWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ChangeWatcher(std::vector<std::string> files, QObject* parent = nullptr);

 signals:
  // At most once a moment: changes are gathered from the first one on (a busy
  // monitor writes many lines a second), and a steady stream still comes through.
  void changed();

 private:
  void arm();
  void noticed();

  std::vector<std::string> files_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
};

}  // namespace korvane::widget
