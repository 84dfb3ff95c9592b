#pragma once
// Named notifications between the suite's programs, with a sender text and no
// payload. Every program that observes a name hears every post of it, its own
// included, at once.
#include <functional>
#include <string>

namespace korvane::desktop {

namespace notification_names {
inline constexpr const char* kSentryShouldQuit = "KorvaneSentryShouldQuit";
inline constexpr const char* kSentryShouldRestart = "KorvaneSentryShouldRestart";
inline constexpr const char* kSentryHasQuit = "KorvaneSentryHasQuit";
inline constexpr const char* kShouldOpenPrefs = "KorvaneShouldOpenPrefs";
}  // namespace notification_names

class DistributedNotifications {
 public:
  using Observer = std::function<void(const std::string& name, const std::string& sender)>;

  virtual ~DistributedNotifications() = default;

  // Sends name with the sender text; returns once it has left this process
  // (a program may terminate right after). False when it could not be sent:
  // no bus, or a name that is not letters, digits and "_" (not starting with a digit).
  virtual bool post(const std::string& name, const std::string& sender) = 0;

  // Calls observer for every post of name, from any sender, on the main thread;
  // every post sent after this returns is heard.
  virtual void observe(const std::string& name, Observer observer) = 0;

  // Forgets every observer (safe inside an observer).
  virtual void removeAllObservers() = 0;
};

}  // namespace korvane::desktop
