#pragma once
// What the monitor hears about the machine and the login session: going to
// sleep and waking, its session becoming inactive (another user's session is
// in front: fast user switching) and active again, and the power going off.
#include <functional>

namespace korvane::desktop {

struct SessionEventHandlers {
  std::function<void()> goingToSleep;
  std::function<void()> wakingUp;
  std::function<void()> sessionResignedActive;
  std::function<void()> sessionBecameActive;
  std::function<void()> powerOff;
};

}  // namespace korvane::desktop
