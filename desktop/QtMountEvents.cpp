/*
 * Subscribing creates a MountNotifier and unsubscribing destroys it, so at most one handler stays
 * subscribed.
 */
#include "desktop/QtMountEvents.h"

#include "desktop/MountNotifier.h"

namespace korvane::desktop {

QtMountEvents::QtMountEvents(std::string mountInfoPath) : mountInfoPath_(std::move(mountInfoPath)) {}

QtMountEvents::~QtMountEvents() = default;

bool QtMountEvents::subscribe(Handler handler) {
  notifier_ = std::make_unique<MountNotifier>(std::move(handler), false, mountInfoPath_);
  if (notifier_->isWatching()) return true;
  // A notifier that cannot watch is discarded, so failure leaves no subscription.
  notifier_.reset();
  return false;
}

void QtMountEvents::unsubscribe() { notifier_.reset(); }

}  // namespace korvane::desktop
