/*
 * Turns a core notification into a desktop one and posts it, leaving the title unset when it is
 * empty.
 */
#include "app/qt/CoreNotifier.h"

namespace korvane::app {

void CoreNotifier::deliver(const std::string& title, const std::string& message) {
  desktop::UserNotification notification;
  if (!title.empty()) notification.title = title;  // none: the program's name
  notification.message = message;
  notifications_.post(std::move(notification));
}

}  // namespace korvane::app
