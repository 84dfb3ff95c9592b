#pragma once
// The QApplication of a Qt test program and the one way its tests wait: run
// Qt's event loop until a condition holds, within a bound.
//
//   test::qtApp();
//   widget.start();
//   ASSERT_TRUE(test::spinUntil([&] { return widget.done(); }));
//
// Timers of logic under test belong on a VirtualTimeRunLoop instead, so no
// test waits for a timer's real time.
#include <chrono>
#include <functional>

class QApplication;

namespace korvane::test {

// Made on first use (QT_QPA_PLATFORM=offscreen comes from CTest).
QApplication& qtApp();

// Processes events until condition holds or the limit is up; answers condition().
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Processes events for the given time (to show that something does not happen).
void spinFor(std::chrono::milliseconds time);
// Processes events until every event posted to this thread before the call
// (queued calls, deliveries from other threads) has been handled: a marker
// posted now is handled after them. The way to show that something posted
// earlier did nothing.
bool spinUntilPostedEventsRan(std::chrono::milliseconds limit = std::chrono::seconds(10));
// Processes events until a timer of this thread started now with the given
// delay has fired: the timers due before it have had their turn.
bool spinPastTimersDueWithin(std::chrono::milliseconds delay);

}  // namespace korvane::test
