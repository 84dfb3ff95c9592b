#pragma once
// Desktop notifications as the programs post them: an optional title, the
// message, the default sound, and what a click on the notification does.
#include <functional>
#include <optional>
#include <string>

namespace korvane::desktop {

struct UserNotification {
  std::optional<std::string> title;  // none: the application's name is shown
  std::string message;               // UTF-8
  bool playSound = true;             // the desktop's default message sound
  std::function<void()> onClick;     // the notification's default action; may be empty
};

class UserNotifications {
 public:
  virtual ~UserNotifications() = default;
  // Shows the notification; never blocks, never reports failure to the caller
  // (an implementation says in the system log what it could not show).
  virtual void post(UserNotification notification) = 0;
};

}  // namespace korvane::desktop
