// Built without Qt on the include path: every port header stands on its own.
#include "desktop/ports/Alerts.h"
#include "desktop/ports/ApplicationIcon.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SessionEvents.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/UserNotifications.h"
#include "desktop/ports/Workspace.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;

namespace {

class RecordingNotifications final : public desktop::UserNotifications {
 public:
  void post(desktop::UserNotification notification) override { posted.push_back(std::move(notification)); }
  bool canDeliver() override { return true; }
  std::vector<desktop::UserNotification> posted;
};

}  // namespace

TEST(Ports, TheCoresNotifierFormIsATitledStandaloneNotificationWithSound) {
  RecordingNotifications notifications;
  core::KVNotifier& asTheCoreSeesIt = notifications;
  asTheCoreSeesIt.deliver("Infection Found!", "eicar.com infected with Test.Sig");
  ASSERT_EQ(notifications.posted.size(), 1u);
  const auto& posted = notifications.posted.front();
  EXPECT_EQ(posted.title, std::optional<std::string>("Infection Found!"));
  EXPECT_EQ(posted.message, "eicar.com infected with Test.Sig");
  EXPECT_TRUE(posted.playSound);
  EXPECT_TRUE(posted.kind.empty());
  EXPECT_FALSE(posted.onClick);
}
