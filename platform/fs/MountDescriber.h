#pragma once
// Describes changes of the mount table away from the loop's thread: reading a
// volume's sizes (or its superblock) waits as long as the volume takes to
// answer, and a network mount whose server is gone never does. Each change is
// described on a thread of its own, all of a batch at once; what has not
// answered within the bound is reported with what is known without it (no
// sizes, and unanswered set), and its thread is left to end by itself.
// Batches are answered on the loop's thread in the order they came.
//
//   MountDescriber describer(loop);
//   describer.describe(watcher.takeTableChanges(), [](std::vector<MountEvent> events) { ... });
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/MountWatcher.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::fs {

class MountDescriber {
 public:
  using Done = std::function<void(std::vector<MountEvent> events)>;
  static constexpr std::chrono::milliseconds kAnswerWithin{5000};

  // Made, used and destroyed on the loop's thread.
  explicit MountDescriber(RunLoop& loop, std::string diskFolder = "/dev/disk",
                          std::chrono::milliseconds answerWithin = kAnswerWithin);
  // Stops waiting for volumes at once; batches not yet answered are dropped.
  ~MountDescriber();
  MountDescriber(const MountDescriber&) = delete;
  MountDescriber& operator=(const MountDescriber&) = delete;

  void describe(std::vector<MountChange> changes, Done done);

 private:
  struct Waiting;
  static std::vector<MountEvent> describeAll(const std::vector<MountChange>& changes, const std::string& diskFolder,
                                             std::chrono::milliseconds answerWithin,
                                             const std::shared_ptr<Waiting>& waiting);

  std::string diskFolder_;
  std::chrono::milliseconds answerWithin_;
  std::shared_ptr<Waiting> waiting_;
  threads::SerialWorker batches_;
};

}  // namespace korvane::fs
