#include "widget/ChangeWatcher.h"

#include "platform/base/SystemLog.h"

namespace korvane::widget {

ChangeWatcher::ChangeWatcher(std::vector<std::string> files, QObject* parent)
    : QObject(parent),
      observer_(std::make_unique<prefs::ChangeObserver>(loop_, std::move(files),
                                                        [this](const std::vector<std::string>&) { emit changed(); })) {
  // Without a watch the panel still refreshes when shown and on F5.
  if (auto error = observer_->error()) systemlog::write(*error);
}

ChangeWatcher::~ChangeWatcher() { observer_.reset(); }

}  // namespace korvane::widget
