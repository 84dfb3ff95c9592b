#include "desktop/FreedesktopNotifications.h"

#include "platform/base/SystemLog.h"
#include "tests/desktop/FakeNotificationServer.h"
#include "tests/support/QtEventLoop.h"

#include <gtest/gtest.h>

using namespace korvane;
using desktop::FreedesktopNotifications;
using desktop::UserNotification;

class FreedesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    previous = systemlog::setSink([this](std::string_view line) { logged.emplace_back(line); });
  }
  void TearDown() override { systemlog::setSink(previous); }

  systemlog::Sink previous;
  std::vector<std::string> logged;
};

TEST_F(FreedesktopNotificationsTest, NotificationArrivesWithItsFieldsAndAClickComesBack) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({});
  int clicks = 0;
  notifications.post({std::string("Infection Found!"), "eicar.com infected with Test.Sig", true, [&] { ++clicks; }});

  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  ASSERT_EQ(server.received.size(), 1);
  const auto& got = server.received.first();
  EXPECT_EQ(got.appName, "Korvane");
  EXPECT_EQ(got.summary, "Infection Found!");
  EXPECT_EQ(got.body, "eicar.com infected with Test.Sig");
  EXPECT_EQ(got.actions, (QStringList{"default", "Show"}));
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "org.korvane.Korvane");
  EXPECT_EQ(got.hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_FALSE(got.hints.contains("suppress-sound"));

  server.click(999);  // someone else's notification
  server.click(100, "other-action");
  server.click(100);
  ASSERT_TRUE(test::spinUntil([&] { return clicks == 1; }));
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(clicks, 1);

  server.close(100);
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  server.click(100);
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(logged.empty());
}

TEST_F(FreedesktopNotificationsTest, UntitledSilentNotificationUsesTheAppNameAndNoAction) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({"Korvane Sentry", "org.korvane.Korvane.Korvane-Sentry", "icon"});
  notifications.post({std::nullopt, "Definitions are up to date", false, {}});

  ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 1; }));
  const auto& got = server.received.first();
  EXPECT_EQ(got.summary, "Korvane Sentry");
  EXPECT_TRUE(got.actions.isEmpty());
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "org.korvane.Korvane.Korvane-Sentry");
  EXPECT_TRUE(got.hints.value("suppress-sound").toBool());
  test::spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(notifications.pendingClickHandlers(), 0u);
}

TEST_F(FreedesktopNotificationsTest, WithoutAServerTheNotificationGoesToTheSystemLog) {
  FreedesktopNotifications notifications({});
  notifications.post({std::string("Update"), "Definitions updated", true, [] {}});
  ASSERT_TRUE(test::spinUntil([&] { return !logged.empty(); }));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Update: Definitions updated"), std::string::npos) << logged[0];
}

TEST_F(FreedesktopNotificationsTest, ServerStartedLaterIsHeardAndARestartedOneReachesNoOldHandler) {
  FreedesktopNotifications notifications({});  // before any server is there
  int clicks = 0;
  auto server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  notifications.post({std::string("Scan"), "done", true, [&] { ++clicks; }});
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  server->click(100);
  ASSERT_TRUE(test::spinUntil([&] { return clicks == 1; }));

  // The server goes away without closing it; its successor numbers from the start
  // again, and its notification 100 is someone else's.
  server.reset();
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  server->click(100);
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(clicks, 1);
}
