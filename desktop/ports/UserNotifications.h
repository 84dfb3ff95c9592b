#pragma once
// Desktop notifications as the programs post them: an optional title, the
// message, the default sound, what a click on the notification does, and its
// kind. UserNotifications is the core's KVNotifier too, so a program hands one
// object to KVUtils and to its own logic.
#include <functional>
#include <optional>
#include <string>

#include "core/controller/KVNotifier.h"

namespace korvane::desktop {

struct UserNotification {
  std::optional<std::string> title;  // none or empty: the application's name is shown
  std::string message;               // UTF-8
  bool playSound = true;             // the desktop's default message sound
  std::function<void()> onClick;     // the notification's default action; may be empty
  // A notification of a kind replaces the one of the same kind still on
  // screen (its text, sound and click), so a burst of detections leaves one
  // bubble with the latest text. Empty: each notification stands alone.
  std::string kind = {};
};

class UserNotifications : public core::KVNotifier {
 public:
  // Shows the notification; never blocks, never reports failure to the caller
  // (an implementation says in the system log what it could not show).
  virtual void post(UserNotification notification) = 0;

  // The core's form: a titled message with the default sound, standing alone;
  // an empty title is the application's name (a notification is never untitled).
  void deliver(const std::string& title, const std::string& message) final {
    UserNotification notification;
    if (!title.empty()) notification.title = title;
    notification.message = message;
    post(std::move(notification));
  }
};

}  // namespace korvane::desktop
