/*
 * Each post goes into a full log and into a display list, where a non-empty kind overwrites its
 * earlier entry; click and dismiss take indices into the display list.
 */
#include "tests/support/RecordingNotifications.h"

namespace korvane::test {

void RecordingNotifications::post(desktop::UserNotification notification) {
  // Copied before the moves below empty the notification.
  posted_.push_back(notification);
  if (!notification.kind.empty()) {
    for (auto& shown : shown_) {
      if (shown.kind == notification.kind) {
        shown = std::move(notification);
        return;
      }
    }
  }
  shown_.push_back(std::move(notification));
}

bool RecordingNotifications::click(std::size_t index) {
  if (index >= shown_.size() || !shown_[index].onClick) return false;
  auto onClick = shown_[index].onClick;  // the handler may post again
  onClick();
  return true;
}

void RecordingNotifications::dismiss(std::size_t index) {
  if (index < shown_.size()) shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace korvane::test
