/*
 * Drives FreedesktopNotifications over a real D-Bus connection against a scripted notification
 * server and checks what each side saw. A test posts notifications, runs the Qt event loop until a
 * client counter or the server's record shows that the exchange is over, and only then compares
 * texts, ids and clicks. The server has to be registered before the post unless its absence is the
 * subject, because an undelivered notification ends up in the system log. The fixture captures
 * that log, so the fallback can be checked as well. Where nothing should happen, a later click
 * that does come back marks the point at which looking is meaningful.
 */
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
  // The application has to exist before a test creates a client, since D-Bus answers and signals
  // are handled by its event loop.
  void SetUp() override {
    test::qtApp();
    // The view is copied into a string because it need not outlive the call. The sink holds this,
    // so it must not stay installed longer than the fixture lives.
    previous = systemlog::setSink([this](std::string_view line) { logged.emplace_back(line); });
  }
  // Puts the earlier sink back while the fixture still exists; a line logged afterwards would
  // otherwise be appended to a destroyed vector.
  void TearDown() override { systemlog::setSink(previous); }

  // The marker for "what the server sent before did nothing": a standalone
  // notification posted now, clicked by the same server, has its click back;
  // that server's signals and answers arrive in order, so the earlier ones
  // were handled first. It stays pending, as clicked ones do.
  static bool aLaterClickCameBack(test::FakeNotificationServer& server, FreedesktopNotifications& notifications) {
    bool clicked = false;
    // Counted before the post, so the helper also works with handlers left from the test itself:
    // with one pending it waits for two.
    const std::size_t pending = notifications.pendingClickHandlers();
    notifications.post({std::string("Marker"), "marker", false, [&] { clicked = true; }});
    // The click has to wait for the client to register the handler under the server's id; a click
    // sent sooner could find nothing to run. The marker is the newest Notify, hence
    // received.last() below.
    if (!test::spinUntil([&] { return notifications.pendingClickHandlers() == pending + 1; })) return false;
    server.click(server.received.last().id);
    return test::spinUntil([&] { return clicked; });
  }

  systemlog::Sink previous;
  std::vector<std::string> logged;
};

TEST_F(FreedesktopNotificationsTest, NotificationArrivesWithItsFieldsAndAClickComesBack) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({});
  int clicks = 0;
  // The third field asks for sound: true gives the sound-name hint checked below, false gives
  // suppress-sound as in the next test.
  notifications.post({std::string("Infection Found!"), "eicar.com infected with Test.Sig", true, [&] { ++clicks; }});

  // Waits for the client's counter, not for server.received: the server has the call before the
  // client has handled the answer, and the clicks below need the id from that answer.
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  ASSERT_EQ(server.received.size(), 1);
  const auto& got = server.received.first();
  EXPECT_EQ(got.appName, "Korvane");
  EXPECT_EQ(got.summary, "Infection Found!");
  EXPECT_EQ(got.body, "eicar.com infected with Test.Sig");
  // Actions travel as a flat list of key and label pairs: "default" is the key a click sends back,
  // "Show" its label.
  EXPECT_EQ(got.actions, (QStringList{"default", "Show"}));
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "org.korvane.Korvane");
  EXPECT_EQ(got.hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_FALSE(got.hints.contains("suppress-sound"));

  // A click must match both id and action. 999 fails on the id, "other-action" fails on the key,
  // and only the third matches, so the count ends at 1 and not 2 or 3.
  server.click(999);  // someone else's notification
  server.click(100, "other-action");
  server.click(100);
  // The two clicks before it came first: they were handled, and did nothing.
  ASSERT_TRUE(test::spinUntil([&] { return clicks == 1; }));
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  EXPECT_EQ(clicks, 1);

  // Closing drops the handler, so the repeated click on 100 finds none and the count stays at 1.
  server.close(100);
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  server.click(100);
  ASSERT_TRUE(aLaterClickCameBack(server, notifications));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(logged.empty());
}

TEST_F(FreedesktopNotificationsTest, UntitledSilentNotificationUsesTheAppNameAndNoAction) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({"Korvane Sentry", "org.korvane.Korvane.Korvane-Sentry", "icon"});
  // Without a handler there is nothing to click, so no action is offered. The pending count would
  // not move either, which is why the wait below watches the server.
  notifications.post({std::nullopt, "Definitions are up to date", false, {}});

  ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 1; }));
  const auto& got = server.received.first();
  EXPECT_EQ(got.summary, "Korvane Sentry");
  EXPECT_TRUE(got.actions.isEmpty());
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "org.korvane.Korvane.Korvane-Sentry");
  EXPECT_TRUE(got.hints.value("suppress-sound").toBool());
  // Its answer came before the marker's: the marker's handler is the only one.
  ASSERT_TRUE(aLaterClickCameBack(server, notifications));
  EXPECT_EQ(notifications.pendingClickHandlers(), 1u);
}

// The core posts with an empty title ("Folder removed", "watch limit reached"):
// such a notification has the application's name as its title, never none.
TEST_F(FreedesktopNotificationsTest, AnEmptyTitleFromTheCoreIsTheAppName) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({"Korvane Sentry", "org.korvane.Korvane.Korvane-Sentry", "icon"});
  // Both ways in are covered with a title that is present but empty, unlike the nullopt of the
  // test before; each has to fall back to the identity's name.
  notifications.deliver("", "Watched folder /home/u/w was removed");
  notifications.post({std::string(), "The limit of inotify watches is reached", true, {}});
  ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 2; }));
  EXPECT_EQ(server.received.at(0).summary, "Korvane Sentry");
  EXPECT_EQ(server.received.at(1).summary, "Korvane Sentry");
}

TEST_F(FreedesktopNotificationsTest, WithoutAServerTheNotificationGoesToTheSystemLog) {
  FreedesktopNotifications notifications({});
  notifications.post({std::string("Update"), "Definitions updated", true, [] {}});
  ASSERT_TRUE(test::spinUntil([&] { return !logged.empty(); }));
  // Exactly one line: the fallback must not log the same notification twice.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Update: Definitions updated"), std::string::npos) << logged[0];
}

TEST_F(FreedesktopNotificationsTest, ServerStartedLaterIsHeardAndARestartedOneReachesNoOldHandler) {
  FreedesktopNotifications notifications({});  // before any server is there
  int clicks = 0;
  // Held by pointer so the server can be destroyed and replaced while the same client lives on.
  auto server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  notifications.post({std::string("Scan"), "done", true, [&] { ++clicks; }});
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  server->click(100);
  ASSERT_TRUE(test::spinUntil([&] { return clicks == 1; }));

  // The server goes away without closing it; its successor numbers from the start
  // again, and its notification 100 is someone else's.
  server.reset();
  // Handlers belong to the server that gave out their ids. They must be gone before the successor
  // starts, or its click on 100 would run the old one and make clicks 2.
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  server->click(100);
  ASSERT_TRUE(aLaterClickCameBack(*server, notifications));
  EXPECT_EQ(clicks, 1);
}

namespace {

// Notifications with the same non-empty kind replace one another; an empty kind stands alone. The
// title is fixed, so tests tell them apart by message.
UserNotification ofKind(const std::string& kind, const std::string& message, std::function<void()> onClick = {}) {
  UserNotification notification;
  notification.title = "Infection Found!";
  notification.message = message;
  notification.onClick = std::move(onClick);
  notification.kind = kind;
  return notification;
}

}  // namespace

TEST_F(FreedesktopNotificationsTest, ABurstOfOneKindLeavesOneNotificationWithTheLatestTextAndClick) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({});
  std::vector<int> clicked;
  for (int i = 1; i <= 5; ++i) {
    // No events run between the five posts, so the answer to the first cannot be handled yet.
    // Posts 2 to 5 wait, each displacing the one before, and 5 goes out once the first one's id is
    // known. i is captured by value so that each handler reports its own number.
    notifications.post(ofKind("detection", std::to_string(i) + " infected files", [&, i] { clicked.push_back(i); }));
  }
  ASSERT_TRUE(test::spinUntil([&] { return notifications.kindsInFlight() == 0; }));
  // Leaves time for a surplus Notify to arrive, which the count of two below would then reveal.
  test::spinFor(std::chrono::milliseconds(50));

  ASSERT_EQ(server.onScreen.size(), 1u);
  const auto& shown = server.onScreen.begin()->second;
  EXPECT_EQ(shown.body, "5 infected files");
  // The first went out alone; the newest of the rest took its place.
  ASSERT_EQ(server.received.size(), 2);
  EXPECT_EQ(server.received[0].replacesId, 0u);
  EXPECT_EQ(server.received[1].replacesId, server.received[0].id);

  server.click(shown.id);
  ASSERT_TRUE(test::spinUntil([&] { return !clicked.empty(); }));
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  EXPECT_EQ(clicked, std::vector<int>{5});

  // Later, when the burst is over, the next one of the kind replaces it too.
  notifications.post(ofKind("detection", "6 infected files"));
  // Both conditions are needed: the server's record shows that the call arrived, the client's
  // counter that its answer was handled, and the handler check below depends on the latter.
  ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 3 && notifications.kindsInFlight() == 0; }));
  EXPECT_EQ(server.received[2].replacesId, shown.id);
  ASSERT_EQ(server.onScreen.size(), 1u);
  EXPECT_EQ(server.onScreen.begin()->second.body, "6 infected files");
  // It has no click of its own, so the old one no longer runs.
  EXPECT_EQ(notifications.pendingClickHandlers(), 0u);
}

TEST_F(FreedesktopNotificationsTest, KindsReplaceOnlyTheirOwnAndEachClickRunsItsOwnHandler) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  FreedesktopNotifications notifications({});
  std::vector<std::string> clicked;
  // The name is copied into the handler because the parameter is gone by the time of the click.
  auto clickOf = [&](std::string name) { return [&, name] { clicked.push_back(name); }; };
  notifications.post(ofKind("detection", "eicar.com", clickOf("detection")));
  notifications.post(ofKind("update", "Definitions updated", clickOf("update")));
  notifications.post(ofKind("", "standalone one", clickOf("one")));
  notifications.post(ofKind("", "standalone two", clickOf("two")));
  // All four need their ids first; the later "update" post can then name the one it replaces.
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 4; }));
  EXPECT_EQ(server.onScreen.size(), 4u);
  notifications.post(ofKind("update", "Definitions updated again", clickOf("update again")));
  ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 5 && notifications.kindsInFlight() == 0; }));
  EXPECT_EQ(server.onScreen.size(), 4u);
  EXPECT_EQ(server.received[4].replacesId, server.received[1].id);

  // Clicked out of posting order to show that routing goes by id. received[1] is the first update,
  // whose id the replacement took over, so its click must run "update again".
  for (int i : {3, 0, 1}) server.click(server.received[i].id);
  ASSERT_TRUE(test::spinUntil([&] { return clicked.size() == 3; }));
  EXPECT_EQ(clicked, (std::vector<std::string>{"two", "detection", "update again"}));
}

TEST_F(FreedesktopNotificationsTest, OneClosedOrLostWithItsServerIsNotReplacedButShownAnew) {
  auto server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  FreedesktopNotifications notifications({});
  int clicks = 0;
  notifications.post(ofKind("detection", "first", [&] { ++clicks; }));
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  const uint firstId = server->received[0].id;
  server->close(firstId);  // the user dismissed it
  // The close has to be handled before the next post, which could otherwise still name the
  // dismissed notification as the one to replace.
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  notifications.post(ofKind("detection", "second", [] {}));
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 1; }));
  EXPECT_EQ(server->received[1].replacesId, 0u);
  server->click(firstId);
  ASSERT_TRUE(aLaterClickCameBack(*server, notifications));
  EXPECT_EQ(clicks, 0);

  // The second is still on screen when its server goes; a new server has
  // none of the old one's notifications to replace.
  server.reset();
  ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingClickHandlers() == 0; }));
  server = std::make_unique<test::FakeNotificationServer>();
  ASSERT_TRUE(server->registered());
  notifications.post(ofKind("detection", "third"));
  ASSERT_TRUE(test::spinUntil([&] { return server->received.size() == 1 && notifications.kindsInFlight() == 0; }));
  EXPECT_EQ(server->received[0].replacesId, 0u);
}

TEST_F(FreedesktopNotificationsTest, WithoutAServerEachKindStillReachesTheSystemLog) {
  FreedesktopNotifications notifications({});
  notifications.post(ofKind("detection", "first"));
  notifications.post(ofKind("detection", "second"));
  // With nobody to show a replacement, merging would lose text: the second waits for the first to
  // fail, then fails and is logged itself, in posting order.
  ASSERT_TRUE(test::spinUntil([&] { return notifications.kindsInFlight() == 0 && logged.size() == 2; }));
  EXPECT_NE(logged[0].find("first"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("second"), std::string::npos) << logged[1];
}

TEST_F(FreedesktopNotificationsTest, AServerThatNeverAnswersHoldsABurstNoLongerThanTheReplyLimit) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.registered());
  server.answersNotify = false;
  FreedesktopNotifications::Identity identity;
  // Each unanswered call is given up after 200 ms. The second goes out only when the first has
  // failed, so the burst takes about 400 ms in all.
  identity.replyLimit = std::chrono::milliseconds(200);
  FreedesktopNotifications notifications(identity);
  notifications.post(ofKind("detection", "first"));
  notifications.post(ofKind("detection", "second"));
  ASSERT_TRUE(test::spinUntil([&] { return notifications.kindsInFlight() == 0 && logged.size() == 2; }));
  EXPECT_EQ(server.received.size(), 2);
  EXPECT_NE(logged[0].find("first"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("second"), std::string::npos) << logged[1];

  server.answersNotify = true;
  notifications.post(ofKind("detection", "third"));
  ASSERT_TRUE(test::spinUntil([&] { return server.onScreen.size() == 1 && notifications.kindsInFlight() == 0; }));
  // Neither failed call yielded an id, so there is nothing to replace.
  EXPECT_EQ(server.received.back().replacesId, 0u);
}

TEST_F(FreedesktopNotificationsTest, AFileNameIsNeverReadAsMarkup) {
  const std::string message = "/home/u/<b>a&b</b>.com infected with Test.Sig";
  struct Case {
    QStringList capabilities;
    QString body;
  } cases[] = {
      {{"actions", "body", "body-markup"}, "/home/u/&lt;b&gt;a&amp;b&lt;/b&gt;.com infected with Test.Sig"},
      {{"actions", "body"}, QString::fromStdString(message)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities.join(',').toStdString());
    test::FakeNotificationServer server;
    server.capabilities = c.capabilities;
    ASSERT_TRUE(server.registered());
    FreedesktopNotifications notifications({});
    // The body's form depends on what the server advertises: with body-markup the characters <, >
    // and & are escaped, without it escaping would show up as literal "&lt;". The post therefore
    // waits until the answer is in.
    ASSERT_TRUE(test::spinUntil([&] { return notifications.capabilitiesKnown(); }));
    notifications.post({std::string("Infection Found!"), message, false, nullptr});
    ASSERT_TRUE(test::spinUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received.first().body, c.body);
  }
}
