/*
 * Scans a tree with several clamd sessions at once. run() starts the workers, walks the items on
 * its own thread and queues each file through handOut(); workerLoop() takes files off the queue
 * and scanOne() opens, sends, counts and reports each. mutex_ guards the queue, the flags, the
 * tally and the list of open connections, while printMutex_ alone covers the line handler, so a
 * handler may call stop() or tally(). stop_, walkDone_ and the tally are not reset, so an object
 * serves a single run().
 */
#include "platform/clamd/ParallelClamdScan.h"

#include "platform/clamd/ClamdConnection.h"
#include "platform/clamd/ScanWalk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvane::clamd {
namespace {

// Enough for every worker to find its next file at once, small enough that a
// stop drops little.
constexpr std::size_t kQueued = 1024;

std::string dateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

}  // namespace

ParallelClamdScan::ParallelClamdScan(Settings settings, LineHandler onLine)
    : settings_(std::move(settings)), onLine_(std::move(onLine)) {
  // With no worker the queue would never drain, and the walk would block for good once it was
  // full.
  if (settings_.sessions == 0) settings_.sessions = 1;
}

ParallelClamdScan::~ParallelClamdScan() = default;

void ParallelClamdScan::print(Line kind, std::string_view line) {
  std::lock_guard lock(printMutex_);
  if (onLine_) onLine_(kind, line);
}

// Only the first failure is kept, and none after a stop, whose broken sessions are expected. The
// lock is released before stop(), which takes the same mutex. stopped() is therefore true after a
// failure as well; failure() tells the two apart.
void ParallelClamdScan::fail(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_ && !stop_) failure_ = why;
  }
  stop();
}

void ParallelClamdScan::setPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  changed_.notify_all();
}

void ParallelClamdScan::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
    // The pointers stay valid here because workers remove theirs under this mutex before the
    // connection is destroyed.
    for (ClamdConnection* connection : open_) connection->interrupt();
  }
  changed_.notify_all();
}

ParallelClamdScan::Tally ParallelClamdScan::tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

std::optional<std::string> ParallelClamdScan::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool ParallelClamdScan::handOut(Work work) {
  std::unique_lock lock(mutex_);
  // A pause does not hold the walk directly: it goes on until 1024 files wait, then blocks here
  // until a worker takes one or the scan is stopped.
  changed_.wait(lock, [&] { return stop_ || queue_.size() < kQueued; });
  if (stop_) return false;
  queue_.push_back(std::move(work));
  lock.unlock();
  // Waking one is enough: the walk is the caller, so only workers can be waiting.
  changed_.notify_one();
  return true;
}

void ParallelClamdScan::workerLoop() {
  std::optional<ClamdConnection> connection;
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      // A worker leaves on a stop, or once the walk is done and the queue is empty. While paused
      // it does neither, so run() does not return until the scan is resumed or stopped.
      changed_.wait(lock, [&] { return stop_ || (!paused_ && (!queue_.empty() || walkDone_)); });
      if (stop_ || queue_.empty()) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Walk and workers wait on the same condition, so waking just one could pick another worker
    // and leave the walk asleep.
    changed_.notify_all();  // room for the walk
    scanOne(work, connection);
  }
  std::lock_guard lock(mutex_);
  // The pointer must leave open_ before connection is destroyed at the end of this function, or
  // stop() would reach a dead object.
  if (connection) std::erase(open_, &*connection);
}

void ParallelClamdScan::scanOne(const Work& work, std::optional<ClamdConnection>& connection) {
  // Opened by us, so clamd reads exactly the file we named; a link that
  // replaced a file of the walk meanwhile is not followed.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (work.given ? 0 : O_NOFOLLOW);
  const int fd = open(work.path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return print(Line::Note, work.path + ": Symbolic link");
    {
      std::lock_guard lock(mutex_);
      ++tally_.errors;
    }
    print(Line::Problem, work.path + (error == EACCES ? ": Access denied" : std::string(": ") + std::strerror(error)));
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;  // no longer a regular file: the walk would not have handed it on
  }
  // Status flags belong to the open file that clamd will share, so clearing O_NONBLOCK here gives
  // it an ordinary blocking descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  print(Line::Scanning, "Scanning " + work.path);

  ClamdReply reply;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connection) {
      std::string error;
      auto opened = ClamdConnection::open(settings_.socketPath, error);
      if (opened) connection.emplace(std::move(*opened));
      if (!connection) {
        reply = {ClamdReply::Kind::Lost, error};
        break;
      }
      std::lock_guard lock(mutex_);
      // A stop() that ran while the session was being opened could not find it in open_, so it is
      // interrupted here.
      if (stop_) connection->interrupt();
      open_.push_back(&*connection);
    }
    reply = connection->scan(fd, settings_.replyLimit);
    if (reply.kind != ClamdReply::Kind::Lost || stop_) break;
    // A session clamd closed (its idle time while paused, say) is opened again once.
    std::lock_guard lock(mutex_);
    std::erase(open_, &*connection);
    connection.reset();
  }
  close(fd);
  // A stop makes a reply Lost through no fault of clamd, so nothing is counted or recorded as a
  // failure.
  if (stop_) return;
  switch (reply.kind) {
    // Lost after the second try ends the whole scan, not just this file, and is not added to the
    // error count.
    case ClamdReply::Kind::Lost: return fail(reply.text);
    case ClamdReply::Kind::Clean: {
      {
        std::lock_guard lock(mutex_);
        ++tally_.files;
        // The size comes from the fstat() before the scan, not from what clamd read.
        tally_.bytes += static_cast<std::uint64_t>(info.st_size);
      }
      return print(Line::Clean, work.path + ": OK");
    }
    case ClamdReply::Kind::Found: {
      {
        std::lock_guard lock(mutex_);
        ++tally_.files;
        ++tally_.infected;
        tally_.bytes += static_cast<std::uint64_t>(info.st_size);
      }
      return print(Line::Found, work.path + ": " + reply.text + " FOUND");
    }
    case ClamdReply::Kind::Error: {
      {
        std::lock_guard lock(mutex_);
        ++tally_.errors;
      }
      return print(Line::Problem, work.path + ": " + reply.text + " ERROR");
    }
  }
}

// Infection outranks errors: 1 infected and 3 errors answer 1. A scan stopped with nothing found
// and no errors answers 0, so callers must ask stopped() too.
int ParallelClamdScan::run() {
  started_ = std::chrono::steady_clock::now();
  const std::time_t startDate = std::time(nullptr);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < settings_.sessions; ++i) workers.emplace_back([this] { workerLoop(); });

  ScanWalk::Events events;
  events.file = [this](std::string path, bool given) { return handOut(Work{std::move(path), given}); };
  events.folderEntered = [this](const std::string&) {
    std::lock_guard lock(mutex_);
    ++tally_.folders;
  };
  events.passedOver = [this](const std::string& path, const std::string& note, bool problem) {
    if (problem) {
      {
        std::lock_guard lock(mutex_);
        ++tally_.errors;
      }
      // An unopenable folder gives one Problem line, other problems two Warning lines; either way
      // the tally rises by one.
      if (note.starts_with("Can't open directory")) {
        print(Line::Problem, path + ": " + note);
      } else {
        print(Line::Warning, path + ": " + note);
        print(Line::Warning, "WARNING: " + path + ": Can't access file");
      }
    } else {
      print(Line::Note, path + ": " + note);
    }
  };
  ScanWalk::walk(settings_.items, settings_.exclusions, events, stop_);
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a worker between its check and its sleep cannot miss the wake-up and
    // hang the join.
    walkDone_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers) worker.join();

  // Taken after the join, so the counts are final.
  const Tally counted = tally();
  if (settings_.summary && !stop_) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const auto whole = static_cast<long>(seconds);
    char figures[256];
    print(Line::Summary, "");
    print(Line::Summary, "----------- SCAN SUMMARY -----------");
    if (!settings_.engineVersion.empty()) print(Line::Summary, "Engine version: " + settings_.engineVersion);
    print(Line::Summary, "Scanned directories: " + std::to_string(counted.folders));
    print(Line::Summary, "Scanned files: " + std::to_string(counted.files));
    print(Line::Summary, "Infected files: " + std::to_string(counted.infected));
    if (counted.errors > 0) print(Line::Summary, "Total errors: " + std::to_string(counted.errors));
    std::snprintf(figures, sizeof figures, "Data read: %.2f MB", static_cast<double>(counted.bytes) / (1024 * 1024));
    print(Line::Summary, figures);
    // 75.5 seconds print as "75.500 sec (1 m 15 s)", the fraction being dropped from the second
    // form.
    std::snprintf(figures, sizeof figures, "Time: %.3f sec (%ld m %ld s)", seconds, whole / 60, whole % 60);
    print(Line::Summary, figures);
    print(Line::Summary, "Start Date: " + dateText(startDate));
    print(Line::Summary, "End Date:   " + dateText(std::time(nullptr)));
  }
  if (counted.infected > 0) return 1;
  return counted.errors > 0 || failure() ? 2 : 0;
}

}  // namespace korvane::clamd
