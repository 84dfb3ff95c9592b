#pragma once
// UserNotifications for tests: remembers every notification posted, keeps
// what a notification server would show (one a kind, the newest; every one
// without a kind), and lets the test click one.
//
//   test::RecordingNotifications notifications;
//   logic.detectionFound(...);
//   ASSERT_EQ(notifications.shown().size(), 1u);
//   EXPECT_TRUE(notifications.click(0));  // runs its onClick
#include <cstddef>
#include <vector>

#include "desktop/ports/UserNotifications.h"

namespace korvane::test {

class RecordingNotifications final : public desktop::UserNotifications {
 public:
  void post(desktop::UserNotification notification) override;
  bool canDeliver() override { return deliverable; }

  // Every post, in order.
  const std::vector<desktop::UserNotification>& posted() const { return posted_; }
  // What is on screen, oldest first; a kind's newest stands where its first stood.
  const std::vector<desktop::UserNotification>& shown() const { return shown_; }
  // Clicks the shown notification at index; false when there is none or it has no click.
  bool click(std::size_t index);
  // The user closes it.
  void dismiss(std::size_t index);

  bool deliverable = true;

 private:
  std::vector<desktop::UserNotification> posted_;
  std::vector<desktop::UserNotification> shown_;
};

}  // namespace korvane::test
