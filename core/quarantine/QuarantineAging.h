#pragma once
// The optional clean-up of the quarantine folder: when "QuarantineCleanup" is
// on, items held longer than "QuarantineCleanupDays" days are deleted, soon
// after start and then once a day. Off by default. The monitor runs it; the
// preferences are read at each round, so a change needs no restart.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "core/infected/FileWorkQueue.h"
#include "platform/plist/PlistValue.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {

class QuarantineAging {
 public:
  static constexpr std::int64_t kDefaultDays = 30;
  static constexpr std::int64_t kMaxDays = 3650;
  // The number of days a stored value means: a number from 1 to kMaxDays, else the default.
  static std::int64_t daysFrom(const plist::Value* stored);

  struct Environment {
    std::function<std::optional<plist::Value>(const std::string& key)> preference;
    std::function<std::optional<std::string>()> folder;
    FileWorkRunner runWork;            // none: inline
    std::function<std::time_t()> now;  // none: the clock
  };

  QuarantineAging(RunLoop& loop, Environment environment);
  ~QuarantineAging();
  QuarantineAging(const QuarantineAging&) = delete;
  QuarantineAging& operator=(const QuarantineAging&) = delete;

  void start();
  // One round: answers false when the clean-up is off or there is no folder.
  bool ageNow();

  static constexpr std::chrono::minutes kFirstRound{2};
  static constexpr std::chrono::hours kInterval{24};

 private:
  RunLoop& loop_;
  Environment environment_;
  std::optional<RunLoop::TimerId> first_;
  std::optional<RunLoop::TimerId> daily_;
};

}  // namespace korvane::core
