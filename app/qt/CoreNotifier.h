#pragma once
// The core's desktop notifications through the desktop's notification service.
#include "core/controller/KVNotifier.h"
#include "desktop/UserNotifications.h"

namespace korvane::app {

class CoreNotifier final : public core::KVNotifier {
 public:
  explicit CoreNotifier(desktop::UserNotifications& notifications) : notifications_(notifications) {}
  // The service says itself (in the system log) what it could not show.
  bool canDeliver() override { return true; }
  void deliver(const std::string& title, const std::string& message) override;

 private:
  desktop::UserNotifications& notifications_;
};

}  // namespace korvane::app
