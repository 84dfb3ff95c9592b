/*
 * Exercises posting and observing named notices over the D-Bus session bus: with a separate probe
 * process, between two connections inside this process, and from one object back to its own
 * observers. Handlers in this process run from the Qt event loop, so those tests post first and
 * then spin until a handler has run. To show that something did not arrive, a test posts a later
 * marker notice and waits for that one, relying on the order of delivery instead of a fixed delay.
 */
#include "desktop/DBusDistributedNotifications.h"

#include "tests/desktop/ProbeProcess.h"
#include "tests/support/QtEventLoop.h"

#include <gtest/gtest.h>

using namespace korvane;
using desktop::DBusDistributedNotifications;
namespace names = desktop::notification_names;

TEST(DistributedNotifications, AnotherProcessHearsWhatWePost) {
  test::qtApp();
  for (const char* name :
       {names::kSentryShouldQuit, names::kSentryShouldRestart, names::kSentryHasQuit, names::kShouldOpenPrefs}) {
    test::ProbeProcess observer({"observe", name});
    // A D-Bus signal reaches only connections whose match rule is in place when it is sent.
    // Posting before the probe reports "ready" could lose the notice, and the probe would have
    // nothing to print.
    ASSERT_TRUE(observer.waitForLine("ready"));
    DBusDistributedNotifications center;
    ASSERT_TRUE(center.post(name, "KorvaneMainApp"));
    EXPECT_EQ(observer.waitForExit(), 0);
    EXPECT_EQ(observer.lines().back(), std::string("got ") + name + " KorvaneMainApp");
  }
}

TEST(DistributedNotifications, WeHearWhatAnotherProcessPostsJustBeforeItEnds) {
  test::qtApp();
  DBusDistributedNotifications center;
  std::vector<std::string> heard;
  // Both observers append to the same vector, so it records the order of arrival across the two
  // names as well as the count.
  center.observe(names::kSentryHasQuit,
                 [&](const std::string& name, const std::string& sender) { heard.push_back(name + "/" + sender); });
  center.observe(names::kShouldOpenPrefs,
                 [&](const std::string& name, const std::string& sender) { heard.push_back(name + "/" + sender); });
  test::ProbeProcess poster({"post", names::kSentryHasQuit, "KorvaneSentry"});
  EXPECT_EQ(poster.waitForExit(), 0);  // the poster is gone before we look
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
  // Heard once: a later notice, posted after the poster ended, is the next thing heard.
  DBusDistributedNotifications marker(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "marker"));
  ASSERT_TRUE(marker.post(names::kShouldOpenPrefs, "marker"));
  // A second delivery of the first notice would take this second slot, and the exact comparison
  // below would fail.
  ASSERT_TRUE(test::spinUntil([&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"KorvaneSentryHasQuit/KorvaneSentry", "KorvaneShouldOpenPrefs/marker"}));
}

TEST(DistributedNotifications, RemovingAllObserversInsideAnObserverStopsDelivery) {
  test::qtApp();
  DBusDistributedNotifications center;
  // A connection of its own makes the poster a separate sender on the bus, so these notices are
  // not posts of center itself.
  DBusDistributedNotifications poster(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "poster"));
  int first = 0, second = 0;
  center.observe(names::kSentryShouldQuit, [&](const std::string&, const std::string&) {
    ++first;
    // The removal happens while the notice is still being handed out, and the running observer is
    // among those removed.
    center.removeAllObservers();
  });
  center.observe(names::kSentryShouldQuit, [&](const std::string&, const std::string&) { ++second; });
  ASSERT_TRUE(poster.post(names::kSentryShouldQuit, "any"));
  ASSERT_TRUE(test::spinUntil([&] { return first == 1; }));
  // No observer is left for this one; if any were, first or second would reach 2.
  ASSERT_TRUE(poster.post(names::kSentryShouldQuit, "any"));
  // The marker: a later notice from the same poster, observed anew (a first
  // observer's match rule is in place once observe returns), comes after it.
  bool marked = false;
  center.observe(names::kShouldOpenPrefs, [&](const std::string&, const std::string&) { marked = true; });
  ASSERT_TRUE(poster.post(names::kShouldOpenPrefs, "marker"));
  ASSERT_TRUE(test::spinUntil([&] { return marked; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);  // the remaining observers of that delivery still ran
}

TEST(DistributedNotifications, NamesThatAreNotSignalNamesAreRefused) {
  test::qtApp();
  DBusDistributedNotifications center;
  // Each breaks a rule for D-Bus member names: empty, a leading digit, or a character other than a
  // letter, digit or underscore.
  for (const char* bad : {"", "1Starts", "has space", "dot.ted", "dash-ed"}) EXPECT_FALSE(center.post(bad, "x")) << bad;
  EXPECT_TRUE(center.post("Fine_Name2", "x"));
}

TEST(DistributedNotifications, OurOwnPostIsHeardByOurObserversAtOnce) {
  test::qtApp();
  DBusDistributedNotifications center;
  std::vector<std::string> heard;
  center.observe(names::kShouldOpenPrefs,
                 [&](const std::string& name, const std::string& sender) { heard.push_back(name + "/" + sender); });
  ASSERT_TRUE(center.post(names::kShouldOpenPrefs, "KorvaneSentry"));
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
  // The observer gets the sender string given to post, not the bus name of the connection.
  EXPECT_EQ(heard, std::vector<std::string>{"KorvaneShouldOpenPrefs/KorvaneSentry"});
}
