#pragma once
// Desktop notifications, which the user interface supplies (over D-Bus in the
// desktop programs). Called on the main thread.
#include <string>

namespace korvane::core {

class KVNotifier {
 public:
  virtual ~KVNotifier() = default;

  // False when no notification service can deliver right now.
  virtual bool canDeliver() = 0;
  // One notification with the title, the message as its body and the default sound.
  virtual void deliver(const std::string& title, const std::string& message) = 0;
};

}  // namespace korvane::core
