#include "desktop/MountNotifier.h"

#include "platform/base/SystemLog.h"

#include <QSocketNotifier>

namespace korvane::desktop {

MountNotifier::MountNotifier(Handler handler, bool includeHidden, std::string mountInfoPath, QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      includeHidden_(includeHidden),
      watcher_(std::make_unique<fs::MountWatcher>(std::move(mountInfoPath))) {
  if (watcher_->fd() < 0) {
    systemlog::write("volume mounts go unnoticed: " + watcher_->error());
    return;
  }
  notifier_ = new QSocketNotifier(watcher_->fd(), QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MountNotifier::onChanged);
}

MountNotifier::~MountNotifier() = default;

bool MountNotifier::isWatching() const { return notifier_ != nullptr; }

void MountNotifier::onChanged() {
  std::vector<fs::MountEvent> events;
  for (auto& event : watcher_->takeChanges()) {
    if (includeHidden_ || !event.volume.hidden) events.push_back(std::move(event));
  }
  if (!events.empty() && handler_) handler_(events);
}

}  // namespace korvane::desktop
