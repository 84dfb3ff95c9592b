// Built without Qt on the include path: every port header stands on its own.
#include "desktop/ports/Alerts.h"
#include "desktop/ports/ApplicationIcon.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SessionEvents.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/UserNotifications.h"
#include "desktop/ports/Workspace.h"
#include "tests/support/RecordingNotifications.h"

#include <gtest/gtest.h>

using namespace korvane;

// Calls deliver through the core's base reference, so what is checked is how the two-string form
// turns into a post: the title arrives as a filled optional, sound is on, and the empty kind and
// missing handler mean it replaces nothing and cannot be clicked.
TEST(Ports, TheCoresNotifierFormIsATitledStandaloneNotificationWithSound) {
  test::RecordingNotifications notifications;
  core::KVNotifier& asTheCoreSeesIt = notifications;
  asTheCoreSeesIt.deliver("Infection Found!", "eicar.com infected with Test.Sig");
  ASSERT_EQ(notifications.posted().size(), 1u);
  const auto& posted = notifications.posted().front();
  EXPECT_EQ(posted.title, std::optional<std::string>("Infection Found!"));
  EXPECT_EQ(posted.message, "eicar.com infected with Test.Sig");
  EXPECT_TRUE(posted.playSound);
  EXPECT_TRUE(posted.kind.empty());
  EXPECT_FALSE(posted.onClick);
}

TEST(RecordingNotifications, ShowsWhatAServerWouldAndClicksTheShownOne) {
  test::RecordingNotifications notifications;
  std::vector<std::string> clicked;
  auto make = [&](std::string kind, std::string message) {
    desktop::UserNotification notification;
    notification.message = message;
    notification.kind = kind;
    // The message is captured by value because the handler is run long after this call of make has
    // returned.
    notification.onClick = [&clicked, message] { clicked.push_back(message); };
    return notification;
  };
  notifications.post(make("detection", "1 infected"));
  notifications.post(make("", "update done"));
  // Takes the place of "1 infected" at index 0, because the kinds match; "update done" has no kind
  // and stays at index 1. Hence three posted but two shown.
  notifications.post(make("detection", "2 infected"));
  ASSERT_EQ(notifications.posted().size(), 3u);
  ASSERT_EQ(notifications.shown().size(), 2u);
  EXPECT_EQ(notifications.shown()[0].message, "2 infected");
  EXPECT_TRUE(notifications.click(0));
  // Index 5 is past the two shown entries, so no handler runs and clicked keeps its single entry.
  EXPECT_FALSE(notifications.click(5));
  // Removes "2 infected", which moves "update done" to index 0. The next detection then finds no
  // entry of its kind and is appended at index 1.
  notifications.dismiss(0);
  notifications.post(make("detection", "3 infected"));
  ASSERT_EQ(notifications.shown().size(), 2u);
  EXPECT_EQ(notifications.shown()[1].message, "3 infected");
  EXPECT_EQ(clicked, std::vector<std::string>{"2 infected"});
}
