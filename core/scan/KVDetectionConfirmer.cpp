/*
 * Queues candidate files and checks them on one worker thread, started by the first add that
 * leaves something pending. The worker takes the whole queue as a batch, asks the daemon file by
 * file where a socket is set, and puts what that left open to the engine program; hits go to the
 * callback. One mutex guards the queue, the tally and the running child, and one condition
 * variable wakes both the worker and a waiting finish. Call finish after the last add: the worker
 * ends for good once input has ended and the queue is empty.
 */
#include "core/scan/KVDetectionConfirmer.h"

#include "core/scan/ClamdFileCheck.h"
#include "core/scan/OneFileCheck.h"

#include <chrono>

namespace korvane::core {
namespace {

using Candidate = KVScanOutputParser::Candidate;

// Candidates that come close together share one engine run.
constexpr auto kGathering = std::chrono::milliseconds(50);
// A daemon that takes longer than this over one file is given up on for it;
// the engine program is asked instead.
constexpr auto kClamdLimit = std::chrono::seconds(120);

// Keeps the batch's order, because checkWithEngine matches answers to candidates by index.
std::vector<std::string> pathsOf(const std::vector<Candidate>& batch) {
  std::vector<std::string> paths;
  for (const Candidate& candidate : batch) paths.push_back(candidate.path);
  return paths;
}

}  // namespace

KVDetectionConfirmer::KVDetectionConfirmer(Settings settings, std::function<void(const std::string&)> onConfirmed,
                                           std::function<void()> onFirstBatch)
    : settings_(std::move(settings)), onConfirmed_(std::move(onConfirmed)), onFirstBatch_(std::move(onFirstBatch)) {}

KVDetectionConfirmer::~KVDetectionConfirmer() {
  stop();
  if (thread_.joinable()) thread_.join();
}

// seen_ keeps a path for the life of the object, so a repeated one is neither queued nor counted
// again, even after a stop.
void KVDetectionConfirmer::add(std::vector<Candidate> candidates) {
  std::lock_guard lock(mutex_);
  for (Candidate& candidate : candidates) {
    if (!seen_.insert(candidate.path).second) continue;
    if (stopped_) {
      ++tally_.unchecked;
    } else {
      pending_.push_back(std::move(candidate));
    }
  }
  if (pending_.empty()) return;
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  changed_.notify_all();
}

void KVDetectionConfirmer::finish() {
  std::unique_lock lock(mutex_);
  inputEnded_ = true;
  changed_.notify_all();
  // After a stop too: the check in hand ends at once, and then the tally is whole.
  changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void KVDetectionConfirmer::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (running_ != nullptr) running_->terminate();
  changed_.notify_all();
}

void KVDetectionConfirmer::kill() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (running_ != nullptr) running_->kill();
  changed_.notify_all();
}

KVDetectionConfirmer::Tally KVDetectionConfirmer::tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

// A stop that came before the child was set found running_ null and had nothing to terminate, so
// the child is terminated here instead. Both sides hold the mutex, so one of them sees what the
// other did.
void KVDetectionConfirmer::setRunning(process::ChildProcess* child) {
  std::lock_guard lock(mutex_);
  running_ = child;
  if (child != nullptr && stopped_) child->terminate();
}

void KVDetectionConfirmer::work() {
  bool first = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || inputEnded_ || !pending_.empty(); });
    // Only a stop or the end of input cuts this wait short; candidates added meanwhile simply join
    // the batch.
    if (!stopped_ && !inputEnded_) changed_.wait_for(lock, kGathering, [this] { return stopped_ || inputEnded_; });
    if (stopped_) {
      tally_.unchecked += pending_.size();
      pending_.clear();
      changed_.notify_all();
      return;
    }
    if (pending_.empty()) {
      if (inputEnded_) return;
      continue;
    }
    std::vector<Candidate> batch = std::move(pending_);
    pending_.clear();
    // busy_ stands for the batch that has left pending_, so that finish does not return while it
    // is being checked. The lock is then released, because check takes the same mutex for the
    // tally and add and stop must get through meanwhile.
    busy_ = true;
    lock.unlock();
    if (first && onFirstBatch_) onFirstBatch_();
    first = false;
    check(std::move(batch));
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void KVDetectionConfirmer::check(std::vector<Candidate> batch) {
  if (!settings_.clamdSocket) {
    checkWithEngine(batch);
    return;
  }
  std::vector<Candidate> unanswered;
  for (const Candidate& candidate : batch) {
    // A daemon that failed us once is not waited on again in this scan.
    if (stopped_ || clamdFailed_) {
      unanswered.push_back(candidate);
      continue;
    }
    const ClamdVerdict verdict = checkFileWithClamd(*settings_.clamdSocket, candidate.path, stopped_, kClamdLimit);
    // Refused concerns this file alone, and the next one is still put to the daemon; Failed gives
    // the daemon up. With the first of five answered and the second Failed, four go to the engine.
    if (verdict.kind == ClamdVerdict::Kind::Failed || verdict.kind == ClamdVerdict::Kind::Refused) {
      if (verdict.kind == ClamdVerdict::Kind::Failed) clamdFailed_ = true;
      unanswered.push_back(candidate);
      continue;
    }
    answered(1);
    if (verdict.kind == ClamdVerdict::Kind::Infected) confirmed(candidate, verdict.infection);
  }
  if (!unanswered.empty()) checkWithEngine(unanswered);
}

void KVDetectionConfirmer::checkWithEngine(const std::vector<Candidate>& batch) {
  const RunningCheck running = [this](process::ChildProcess* child) { setRunning(child); };
  std::size_t found = 0;
  if (!settings_.programIsClamdscan) {
    if (auto infections = infectionsInFiles(settings_.program, settings_.options, pathsOf(batch), running)) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if ((*infections)[i]) {
          confirmed(batch[i], *(*infections)[i]);
          ++found;
        }
      }
      // After a stop, a file without a hit may not have been reached: of five with two found, two
      // count as asked and three as unchecked.
      if (stopped_) {
        answered(found);
        std::lock_guard lock(mutex_);
        tally_.unchecked += batch.size() - found;
      } else {
        answered(batch.size());
      }
      return;
    }
  }
  // clamdscan does not follow links it is handed, so it is asked file by
  // file; so is clamscan when the links could not be made.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const std::string& path = batch[i].path;
    std::optional<std::string> line;
    if (!stopped_) line = detectionInOneFile(settings_.program, settings_.options, path, running);
    // A hit that came in before the stop is still reported. Without one, this file and those after
    // it are unchecked: a stop at i = 2 of five leaves three.
    if (stopped_ && !line) {  // a stopped engine's silence says nothing
      std::lock_guard lock(mutex_);
      tally_.unchecked += batch.size() - i;
      return;
    }
    answered(1);
    // "P: NAME FOUND" for exactly P.
    if (line) confirmed(batch[i], line->substr(path.size() + 2, line->size() - path.size() - 2 - 6));
  }
}

void KVDetectionConfirmer::answered(std::size_t count) {
  std::lock_guard lock(mutex_);
  tally_.asked += count;
}

void KVDetectionConfirmer::confirmed(const Candidate& candidate, const std::string& infection) {
  {
    // The lock ends before the callback runs, so onConfirmed_ can call tally or add without a
    // deadlock.
    std::lock_guard lock(mutex_);
    ++tally_.confirmed;
  }
  if (onConfirmed_) onConfirmed_(candidate.path + ": " + infection + " FOUND");
}

}  // namespace korvane::core
