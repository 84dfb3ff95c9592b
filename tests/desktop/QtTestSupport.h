#pragma once
// The QApplication of a desktop test program and ways to run its event loop.
#include <chrono>
#include <functional>

class QApplication;

namespace korvane::test {

// Made on first use (QT_QPA_PLATFORM=offscreen comes from CTest).
QApplication& qtApp();

// Processes events until condition holds or the time is up; answers condition().
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
void spinFor(std::chrono::milliseconds time);

}  // namespace korvane::test
