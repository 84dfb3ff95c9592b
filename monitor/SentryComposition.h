#pragma once
// Builds the monitor: the run loop on Qt's event loop, the desktop's services,
// the core controller with its delegate, and the tray icon; and wires the
// session's events, the signals and the main application's requests to it.
#include <memory>

namespace korvane::monitor {

class SentryComposition {
 public:
  SentryComposition();
  ~SentryComposition();
  SentryComposition(const SentryComposition&) = delete;
  SentryComposition& operator=(const SentryComposition&) = delete;

  // applicationDidFinishLaunching: the engine check, the observers, the tray.
  void start();
  // A second start of the monitor: without a tray, its window (the way to reach it then).
  void activate();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace korvane::monitor
