#include "platform/fsevents/EventStream.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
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

// What the walking threads wait on: walks queued, or the end.
struct EventStream::Walks {
  std::mutex mutex;
  std::condition_variable changed;
  bool wanted = false;
  bool ended = false;
  std::atomic<bool> readySaid{false};

  void want() {
    {
      std::lock_guard lock(mutex);
      wanted = true;
    }
    changed.notify_all();
  }
};

namespace {

// A walking thread: it owns shares of the tree and of its signal, so one let
// go while the kernel holds it touches nothing that is gone when it returns.
std::thread startWalker(std::shared_ptr<InotifyTree> tree, std::shared_ptr<EventStream::Walks> walks,
                        std::function<void(std::size_t)> ready);

}  // namespace

EventStream::EventStream(RunLoop& loop, Options options, Handlers handlers)
    : loop_(loop), options_(std::move(options)), shared_(std::make_shared<Shared>(std::move(handlers))) {}

EventStream::~EventStream() { stop(); }

bool EventStream::start() {
  if (running()) return true;
  std::weak_ptr<Shared> weak = shared_;
  RunLoop* loop = &loop_;
  const auto latency = options_.latency;
  // Never posts once stopped: a walk let go may come back after the loop is gone.
  auto onLoop = [weak, loop](std::function<void(Shared&)> task) {
    auto shared = weak.lock();
    if (!shared) return;
    std::lock_guard lock(shared->mutex);
    if (shared->stopped) return;
    loop->post([weak, task = std::move(task)] {
      auto held = weak.lock();
      if (held && !held->stopped) task(*held);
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
        std::uint64_t id = nextEventId.fetch_add(held->pending.size());
        events = held->pending.take(id);
      }
      if (held->handlers.events && !events.empty()) held->handlers.events(events);
    });
  };
  auto problem = [onLoop](const WatchProblem& said) {
    onLoop([said](Shared& shared) {
      if (shared.handlers.problem) shared.handlers.problem(said);
    });
  };
  tree_ = std::make_shared<InotifyTree>(options_.roots, options_.excludedPaths, report, problem);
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
  auto walks = std::make_shared<Walks>();
  tree_->walkElsewhere([walks] { walks->want(); });
  tree_->watchRoots();  // queued: the walking thread does them
  walks->want();        // and says when they are done, even with none to do
  auto ready = [onLoop](std::size_t watches) {
    onLoop([watches](Shared& shared) {
      if (shared.handlers.ready) shared.handlers.ready(watches);
    });
  };
  reader_ = std::thread([this, walks, ready] { read(walks, ready); });
  return true;
}

namespace {

std::thread startWalker(std::shared_ptr<InotifyTree> tree, std::shared_ptr<EventStream::Walks> walks,
                        std::function<void(std::size_t)> ready) {
  return std::thread([tree = std::move(tree), walks = std::move(walks), ready = std::move(ready)] {
    for (;;) {
      {
        std::unique_lock lock(walks->mutex);
        walks->changed.wait(lock, [&] { return walks->wanted || walks->ended; });
        if (walks->ended) return;
        walks->wanted = false;
      }
      if (!tree->walkPending()) return;  // given up, or the stream stopped
      if (!tree->walking() && !walks->readySaid.exchange(true)) ready(tree->watchCount());
    }
  });
}

}  // namespace

void EventStream::read(const std::shared_ptr<Walks>& walks, const std::function<void(std::size_t)>& sayReady) {
  std::thread walker = startWalker(tree_, walks, sayReady);
  const auto bound = options_.walkAnswerWithin;
  const int checkEvery = static_cast<int>(std::max<std::int64_t>(10, std::min<std::int64_t>(bound.count() / 4, 500)));
  pollfd watched[2] = {{tree_->fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // Watched folders that went are looked for once a second.
    const int wait = tree_->walking()        ? checkEvery
                     : tree_->missingRoots() ? static_cast<int>(InotifyTree::kMissingRootsEvery.count())
                                             : -1;
    const int ready = poll(watched, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[1].revents & POLLIN)) break;
    if (tree_->abandonStalledWalk(bound)) {
      walker.detach();  // held in the kernel: it ends when (if ever) the file system answers
      walker = startWalker(tree_, walks, sayReady);
      walks->want();
    }
    tree_->checkMissingRoots();
    if (ready == 0) continue;
    if (watched[0].revents & POLLIN) tree_->readEvents();
    if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  const bool held = tree_->cancel();
  {
    std::lock_guard lock(walks->mutex);
    walks->ended = true;
  }
  walks->changed.notify_all();
  if (held) {
    walker.detach();  // never waited for: quitting must not hang on a dead share
  } else {
    walker.join();  // idle, or about to see the end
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
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    reader_.join();
  }
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
  tree_.reset();
}

}  // namespace korvane::fsevents
