#pragma once
// Tells the panel when any of a few files changes (the shared preferences,
// the monitor's scan log): the platform's ChangeObserver on Qt's event loop.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "desktop/QtRunLoop.h"
#include "platform/prefs/ChangeObserver.h"

namespace korvane::widget {

class ChangeWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ChangeWatcher(std::vector<std::string> files, QObject* parent = nullptr);
  ~ChangeWatcher() override;

 signals:
  // At most once a moment: changes are gathered from the first one on (a busy
  // monitor writes many lines a second), and a steady stream still comes through.
  void changed();

 private:
  desktop::QtRunLoop loop_;
  std::unique_ptr<prefs::ChangeObserver> observer_;  // ended before loop_
};

}  // namespace korvane::widget
