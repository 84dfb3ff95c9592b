#pragma once
// Tells, on a RunLoop, when any of a few files changes: written in place,
// replaced by rename (as a preferences commit does), created or removed. The
// GUI programs watch the shared domain with it, the status panel also the
// monitor's scan log.
//
//   ChangeObserver observer(loop, {store->pathOfDomain(identifiers::kApp)},
//                           [](const std::vector<std::string>& files) { reread(); });
//
// inotify watches each file's folder, never the file itself (a file replaced
// by rename would lose its watch); a folder that does not exist yet is
// watched for through its nearest existing parent. Changes are gathered for a
// moment from the first one on, without restarting, so a file written
// without pause (a busy scan log) is still reported every moment.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace korvane::prefs {

class ChangeObserver {
 public:
  // The watched files (as given) that changed since the last call; all of
  // them when the kernel's queue overflowed.
  using Callback = std::function<void(const std::vector<std::string>& changedFiles)>;
  static constexpr std::chrono::milliseconds kDefaultGathering{150};

  // Starts watching at once. Paths are absolute; the callback runs on loop.
  ChangeObserver(RunLoop& loop, std::vector<std::string> files, Callback changed,
                 std::chrono::milliseconds gathering = kDefaultGathering);
  // On the loop's thread: no callback runs after it returns.
  ~ChangeObserver();
  ChangeObserver(const ChangeObserver&) = delete;
  ChangeObserver& operator=(const ChangeObserver&) = delete;

  // Why nothing is watched (no inotify instance could be had); none while it works.
  std::optional<std::string> error() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvane::prefs
