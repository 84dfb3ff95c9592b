/*
 * Runs each batch of mount changes on one worker, which starts a further thread per change and
 * waits for them under a common deadline. The threads share their slots and results through shared
 * pointers, so one that finishes late writes into memory it still co-owns. The batch then builds
 * its events in the order of the changes, from full answers or from what is known so far.
 */
#include "platform/fs/MountDescriber.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace korvane::fs {

// Shared with every describing thread, so that one held up in the kernel never
// touches a describer or a batch that is gone.
struct MountDescriber::Waiting {
  // Guards stopped as well as the slots and results of the batches.
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
};

namespace {

struct Slot {
  std::optional<Volume> identified;  // label and UUID known, sizes not yet
  bool answered = false;
};

}  // namespace

MountDescriber::MountDescriber(RunLoop& loop, std::string diskFolder, std::chrono::milliseconds answerWithin)
    : diskFolder_(std::move(diskFolder)),
      answerWithin_(answerWithin),
      waiting_(std::make_shared<Waiting>()),
      batches_(loop) {}

MountDescriber::~MountDescriber() {
  {
    std::lock_guard lock(waiting_->mutex);
    // Set under the mutex, so a batch about to sleep cannot miss the wake-up.
    waiting_->stopped = true;
  }
  waiting_->changed.notify_all();
  // batches_ goes next: its running batch returns at once, its answer dropped.
}

void MountDescriber::describe(std::vector<MountChange> changes, Done done) {
  // An empty batch never calls done.
  if (changes.empty()) return;
  // The job captures copies and the shared Waiting, not this, so it does not depend on the
  // describer's members.
  batches_.run<std::vector<MountEvent>>(
      [changes = std::move(changes), diskFolder = diskFolder_, answerWithin = answerWithin_, waiting = waiting_] {
        return describeAll(changes, diskFolder, answerWithin, waiting);
      },
      std::move(done));
}

std::vector<MountEvent> MountDescriber::describeAll(const std::vector<MountChange>& changes,
                                                    const std::string& diskFolder,
                                                    std::chrono::milliseconds answerWithin,
                                                    const std::shared_ptr<Waiting>& waiting) {
  // Taken before the threads start, so the bound covers the whole batch: with 5 seconds and three
  // dead servers the wait is 5 seconds, not 15.
  const auto deadline = std::chrono::steady_clock::now() + answerWithin;
  auto slots = std::make_shared<std::vector<Slot>>(changes.size());
  auto results = std::make_shared<std::vector<MountEvent>>(changes.size());
  std::vector<std::unique_ptr<threads::SerialWorker>> lookers;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto looker = std::make_unique<threads::SerialWorker>();
    looker->start();
    looker->post([change = changes[i], i, diskFolder, slots, results, waiting] {
      // identify and measure run without the lock, otherwise one stuck volume would block the
      // others' answers. The identity is stored in between, so a volume stuck in measure still
      // keeps its label.
      Volume volume = VolumeInfo::identify(change.entry, diskFolder);
      {
        std::lock_guard lock(waiting->mutex);
        (*slots)[i].identified = volume;
      }
      if (change.kind == MountEvent::Kind::Mounted) VolumeInfo::measure(volume);
      {
        std::lock_guard lock(waiting->mutex);
        (*results)[i] = {change.kind, std::move(volume)};
        (*slots)[i].answered = true;
      }
      waiting->changed.notify_all();
    });
    lookers.push_back(std::move(looker));
  }

  std::unique_lock lock(waiting->mutex);
  waiting->changed.wait_until(lock, deadline, [&] {
    // On a stop the batch goes on with whatever has been answered.
    if (waiting->stopped) return true;
    for (const Slot& slot : *slots)
      if (!slot.answered) return false;
    return true;
  });
  std::vector<MountEvent> events;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Slot& slot = (*slots)[i];
    if (slot.answered) {
      // Read under the lock, as threads still running may be writing their own entries.
      events.push_back((*results)[i]);
      continue;
    }
    lookers[i]->abandon();
    // Without even an identity, the mount table's entry is all there is to report.
    Volume volume = slot.identified.value_or(VolumeInfo::fromTable(changes[i].entry));
    volume.unanswered = true;
    events.push_back({changes[i].kind, std::move(volume)});
  }
  lock.unlock();
  return events;  // the lookers that answered end here; the others were let go
}

}  // namespace korvane::fs
