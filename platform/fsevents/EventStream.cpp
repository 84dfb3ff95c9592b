/*
 * Turns file changes seen on a reader thread into batches handed to handlers on the loop's thread.
 * The reader sets up the watches, then polls the inotify descriptor and a wake-up eventfd. Each
 * change goes into a coalescer under the mutex, and the first change of a batch starts the timer
 * that delivers it. Problems and the ready message are posted to the loop without that wait.
 * stop() ends the reader before it frees the tree and the eventfd, which the reader uses.
 */
#include "platform/fsevents/EventStream.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/fsevents/EventCoalescer.h"

namespace korvane::fsevents {
namespace {

std::atomic<std::uint64_t> nextEventId{1};

}  // namespace

// What the reader thread and the loop's tasks share; tasks hold it weakly, so
// one that runs after the stream is gone does nothing.
struct EventStream::Shared {
  explicit Shared(Handlers h) : handlers(std::move(h)) {}
  Handlers handlers;
  std::mutex mutex;
  EventCoalescer pending;
  bool flushScheduled = false;
  bool stopped = false;
};

EventStream::EventStream(RunLoop& loop, Options options, Handlers handlers)
    : loop_(loop), options_(std::move(options)), shared_(std::make_shared<Shared>(std::move(handlers))) {}

EventStream::~EventStream() { stop(); }

bool EventStream::start() {
  if (running()) return true;
  std::weak_ptr<Shared> weak = shared_;
  RunLoop* loop = &loop_;
  const auto latency = options_.latency;
  auto onLoop = [weak, loop](std::function<void(Shared&)> task) {
    loop->post([weak, task = std::move(task)] {
      auto shared = weak.lock();
      // Needs no lock: stopped is written by start() and stop(), which run on the loop's thread
      // like this task.
      if (shared && !shared->stopped) task(*shared);
    });
  };
  auto report = [weak, loop, latency](const std::string& path, std::uint32_t eventFlags) {
    auto shared = weak.lock();
    if (!shared) return;
    std::lock_guard lock(shared->mutex);
    if (shared->stopped) return;
    shared->pending.add(path, eventFlags);
    if (shared->flushScheduled) return;
    shared->flushScheduled = true;
    loop->startTimer(latency, [weak] {
      auto held = weak.lock();
      if (!held) return;
      std::vector<Event> events;
      {
        std::lock_guard flushLock(held->mutex);
        held->flushScheduled = false;
        if (held->stopped) return;
        // Reserves the ids for the whole batch at once: with 3 paths pending and the counter at
        // 10, they get 10, 11 and 12, and the counter moves to 13.
        std::uint64_t id = nextEventId.fetch_add(held->pending.size());
        events = held->pending.take(id);
      }
      // Called with the mutex released, so the reader can go on adding and a handler may call
      // stop(), which takes the same mutex.
      if (held->handlers.events && !events.empty()) held->handlers.events(events);
    });
  };
  auto problem = [onLoop](const WatchProblem& said) {
    onLoop([said](Shared& shared) {
      if (shared.handlers.problem) shared.handlers.problem(said);
    });
  };
  tree_ = std::make_unique<InotifyTree>(options_.roots, options_.excludedPaths, report, problem);
  if (!tree_->open()) {
    tree_.reset();
    return false;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    tree_.reset();
    return false;
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = false;
  }
  reader_ = std::thread([this, onLoop] {
    tree_->watchRoots();
    const std::size_t watches = tree_->watchCount();
    onLoop([watches](Shared& shared) {
      if (shared.handlers.ready) shared.handlers.ready(watches);
    });
    read();
  });
  return true;
}

void EventStream::read() {
  pollfd watched[2] = {{tree_->fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[1].revents & POLLIN)) return;
    if (watched[0].revents & POLLIN) tree_->readEvents();
    if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
  }
}

void EventStream::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    std::uint64_t unused = 0;
    shared_->pending.take(unused);
  }
  if (reader_.joinable()) {
    // The flag ends a walk, the eventfd ends poll(). Nobody reads the eventfd, so it stays
    // readable and also works when written before the reader gets to read(). The mutex must be
    // free here: the reader may need it in report before it can be joined.
    tree_->cancel();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    reader_.join();
  }
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
  tree_.reset();
}

}  // namespace korvane::fsevents
