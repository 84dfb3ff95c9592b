/*
 * Runs LogindSessionEvents against a fake logind on the session bus and records which handlers it
 * calls, in order. One test walks through sleep, wake, session changes and shutdown while watching
 * the sleep delay lock from both sides; the other has no logind at all and reads the log instead.
 * Everything arrives through the event loop, so each step waits for its effect before the next
 * signal is sent.
 */
#include "desktop/LogindSessionEvents.h"

#include "platform/base/SystemLog.h"
#include "tests/desktop/FakeLogind.h"
#include "tests/support/QtEventLoop.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// The handlers capture this, so a Recorder must be declared before the events object that uses it
// and must not move.
struct Recorder {
  std::vector<std::string> events;
  desktop::SessionEventHandlers handlers() {
    // Matched to the handler fields by position, so the order here matters.
    return {[this] { events.push_back("sleep"); }, [this] { events.push_back("wake"); },
            [this] { events.push_back("inactive"); }, [this] { events.push_back("active"); },
            [this] { events.push_back("power off"); }};
  }
};

}  // namespace

TEST(LogindSessionEvents, SignalsFromLogindReachTheirHandlers) {
  test::qtApp();
  test::FakeLogind logind;
  ASSERT_TRUE(logind.registered());
  Recorder recorder;
  desktop::LogindSessionEvents events(recorder.handlers(), QDBusConnection::sessionBus());
  ASSERT_TRUE(events.start());
  ASSERT_TRUE(test::spinUntil([&] { return !events.sessionPath().isEmpty(); }));
  EXPECT_EQ(events.sessionPath(), test::FakeLogind::kSessionPath);
  EXPECT_EQ(logind.sessionRequests, QStringList{"auto"});  // the fake has no GetSessionByPID
  EXPECT_TRUE(events.sessionActive());

  // The lock is granted asynchronously, so both ends are awaited: the client holding it and the
  // fake seeing it held.
  ASSERT_TRUE(test::spinUntil([&] { return events.holdsSleepDelay() && logind.lastLockHeld(); }));
  ASSERT_EQ(logind.inhibitRequests.size(), 1);
  EXPECT_TRUE(logind.inhibitRequests[0].startsWith("sleep "));
  EXPECT_TRUE(logind.inhibitRequests[0].endsWith(" delay"));

  logind.prepareForSleep(true);
  ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 1; }));
  // The handler has run: the lock is let go so the system can sleep.
  ASSERT_TRUE(test::spinUntil([&] { return !logind.lastLockHeld(); }));
  EXPECT_FALSE(events.holdsSleepDelay());
  logind.prepareForSleep(false);
  // Waking takes a fresh lock, ready for the next sleep, hence a second request.
  ASSERT_TRUE(test::spinUntil([&] { return logind.inhibitRequests.size() == 2 && logind.lastLockHeld(); }));
  logind.setActive(false);
  logind.setActive(false);  // no change, no event
  logind.setActive(true, /*onlyInvalidate=*/true);
  // Four in all: sleep, wake, one inactive for the two identical calls, and one active.
  ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 4; }));
  logind.prepareForShutdown(false);  // a cancelled shutdown
  logind.prepareForShutdown(true);
  // The last signal's event came last: nothing the others queued is left.
  ASSERT_TRUE(test::spinUntil([&] { return recorder.events.size() == 5; }));
  // Lets anything still queued run, so that a surplus event would show up in the comparison.
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  const std::vector<std::string> expected = {"sleep", "wake", "inactive", "active", "power off"};
  EXPECT_EQ(recorder.events, expected);
}

TEST(LogindSessionEvents, WithoutLogindStartSaysSoAndNothingHappens) {
  test::qtApp();
  std::vector<std::string> logged;
  // The sink writes into logged, a local, so the previous sink has to be put back before the test
  // returns.
  auto previous = systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });
  Recorder recorder;
  desktop::LogindSessionEvents events(recorder.handlers(), QDBusConnection::sessionBus());
  // start() answers true even here; the missing logind only shows later, as one log line for the
  // lock and one for the session.
  EXPECT_TRUE(events.start());
  ASSERT_TRUE(test::spinUntil([&] { return logged.size() == 2; }));
  EXPECT_NE(logged[0].find("no sleep delay"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("no session"), std::string::npos) << logged[1];
  EXPECT_TRUE(events.sessionPath().isEmpty());
  EXPECT_TRUE(recorder.events.empty());
  systemlog::setSink(previous);
}
