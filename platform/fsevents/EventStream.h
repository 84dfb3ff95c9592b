#pragma once
// A file-event stream over folder trees, delivered on a RunLoop the way the
// monitor's rules expect FSEvents to deliver: from the moment it starts, each
// path at most once per latency period with everything that happened to it in
// that period combined into its flags, in the order paths first changed.
//
// A reader thread of its own reads the kernel's events, and a walking thread
// sets up the watches (so neither a large tree nor a file system that never
// answers holds up the loop or the events); handlers run on the loop's thread.
// A walk that waits on one folder longer than walkAnswerWithin is given up:
// its thread is let go (InotifyTree::abandonedWalks counts it), never joined,
// and a new one goes on with the rest. Make, start, stop and destroy it on the
// loop's thread; stop() returns at once whatever a walk waits for. Nothing is
// delivered after stop(), and events still waiting then are dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fsevents/EventFlags.h"
#include "platform/fsevents/FileEventSource.h"
#include "platform/fsevents/InotifyTree.h"
#include "platform/fsevents/WatchProblem.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::fsevents {

class EventStream final : public FileEventSource {
 public:
  struct Walks;  // what its walking threads wait on
  struct Options {
    std::vector<WatchRoot> roots;
    std::vector<std::string> excludedPaths;  // no watch and no events at or below these
    std::chrono::milliseconds latency{3000};
    std::chrono::milliseconds walkAnswerWithin{10000};
  };
  struct Handlers {
    std::function<void(const std::vector<Event>& events)> events;
    std::function<void(const WatchProblem& problem)> problem;
    // Every root is watched (as far as it could be); watches is how many folders are.
    std::function<void(std::size_t watches)> ready;
  };

  EventStream(RunLoop& loop, Options options, Handlers handlers);
  ~EventStream() override;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // False when inotify could not start at all (the problem handler has heard why).
  bool start() override;
  void stop() override;
  bool running() const { return reader_.joinable(); }

 private:
  struct Shared;

  void read(const std::shared_ptr<Walks>& walks, const std::function<void(std::size_t)>& sayReady);

  RunLoop& loop_;
  Options options_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<InotifyTree> tree_;
  int wake_ = -1;  // an eventfd that ends the reader
  std::thread reader_;
};

}  // namespace korvane::fsevents
