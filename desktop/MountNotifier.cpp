/*
 * Connects the mount table's descriptor to the Qt event loop: a change wakes onChanged(), which
 * takes the table's changes, filters them and passes them to the describer, whose finished events
 * go to the handler.
 */
#include "desktop/MountNotifier.h"

#include "desktop/QtRunLoop.h"
#include "platform/base/SystemLog.h"

#include <QSocketNotifier>

namespace korvane::desktop {

MountNotifier::MountNotifier(Handler handler, bool includeHidden, std::string mountInfoPath,
                             std::chrono::milliseconds answerWithin, QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      includeHidden_(includeHidden),
      watcher_(std::make_unique<fs::MountWatcher>(std::move(mountInfoPath))),
      loop_(std::make_unique<QtRunLoop>()),
      describer_(std::make_unique<fs::MountDescriber>(*loop_, watcher_->diskFolder(), answerWithin)) {
  // Returning here leaves notifier_ null, which is how isWatching() reports the failure.
  if (watcher_->fd() < 0) {
    systemlog::write("volume mounts go unnoticed: " + watcher_->error());
    return;
  }
  notifier_ = new QSocketNotifier(watcher_->fd(), QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MountNotifier::onChanged);
}

// Defined here because the header only declares QtRunLoop, and unique_ptr needs the complete type
// to delete it.
MountNotifier::~MountNotifier() = default;

bool MountNotifier::isWatching() const { return notifier_ != nullptr; }

void MountNotifier::onChanged() {
  std::vector<fs::MountChange> changes;
  for (auto& change : watcher_->takeTableChanges()) {
    // Hidden mounts are dropped before describe(), so no description is requested for them.
    if (includeHidden_ || !fs::MountTable::isHidden(change.entry)) changes.push_back(std::move(change));
  }
  describer_->describe(std::move(changes), [this](std::vector<fs::MountEvent> events) {
    if (handler_) handler_(events);
  });
}

}  // namespace korvane::desktop
