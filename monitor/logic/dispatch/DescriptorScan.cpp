/*
 * Runs a batch of paths through clamd one by one on a worker thread and sorts the outcomes into
 * detections, refused and unanswered items; a clean file leaves at most a log line. The job owns
 * its inputs and shares only the stop flag, so it touches no member while it runs. The result
 * comes back through the loop, where running_ is cleared before the caller's callback runs.
 */
#include "monitor/logic/dispatch/DescriptorScan.h"

#include "core/scan/ClamdFileCheck.h"
#include "platform/fs/LongPath.h"
#include "platform/logs/LogAppender.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::monitor {

DescriptorScan::DescriptorScan(RunLoop& loop) : loop_(loop) {}

DescriptorScan::~DescriptorScan() {
  stop();
  // A file whose open hangs (a dead share) must not hold up the monitor's end.
  if (worker_) worker_->abandon();
}

// A stopped scan still delivers its result, with the items not yet begun listed as unanswered.
void DescriptorScan::stop() { stop_->store(true); }

// The callback does not run for a dropped scan, so running_ is cleared here; with the worker gone,
// the next scan() makes a new one.
void DescriptorScan::abandon() {
  stop();
  if (worker_) worker_->abandon();
  worker_.reset();
  running_ = false;
}

void DescriptorScan::scan(std::vector<std::string> items, std::optional<std::string> socket, std::string scanLog,
                          std::function<void(Result)> done) {
  if (!worker_) {
    worker_ = std::make_unique<threads::SerialWorker>(loop_);
    worker_->start();
  }
  // Each scan gets a fresh flag: setting the old one back to false would let an earlier job that
  // still holds it go on.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  running_ = true;
  worker_->run<Result>(
      [items = std::move(items), socket = std::move(socket), scanLog = std::move(scanLog), stop = stop_] {
        Result result;
        logs::LogAppender log;
        const bool logging = !log.open(scanLog).has_value();
        for (const std::string& path : items) {
          if (!socket || *stop) {
            result.answers.unanswered.push_back(path);
            continue;
          }
          // The check takes a file it cannot open for one that is gone; one
          // that is there and cannot be read is not scanned, and is said.
          const int fd = fs::openLongPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
          if (fd < 0 && errno != ENOENT) {
            result.answers.refused.emplace_back(path, std::strerror(errno));
            continue;
          }
          // The descriptor was only a probe: the check below is given the path.
          if (fd >= 0) close(fd);
          const core::ClamdVerdict verdict = core::checkFileWithClamd(*socket, path, *stop, kAnswerWithin);
          switch (verdict.kind) {
            case core::ClamdVerdict::Kind::Clean:
              if (logging) log.append(path + ": OK\n");
              break;
            case core::ClamdVerdict::Kind::Infected:
              if (logging) log.append(path + ": " + verdict.infection + " FOUND\n");
              result.detections.emplace_back(path, verdict.infection);
              break;
            case core::ClamdVerdict::Kind::Refused:
              if (logging) log.append(path + ": " + verdict.reason + " ERROR\n");
              result.answers.refused.emplace_back(path, verdict.reason);
              break;
            // No log line, as there is no verdict; ScanBatches may put the item back for another
            // scan.
            case core::ClamdVerdict::Kind::Failed:
              result.answers.daemonUnreachable = true;
              result.answers.unanswered.push_back(path);
              break;
          }
        }
        return result;
      },
      [this, done = std::move(done)](Result result) {
        running_ = false;
        done(std::move(result));
      });
}

}  // namespace korvane::monitor
