/*
 * Runs a tool on the calling thread while a second thread watches the time limit and the owner's
 * flag. The caller gathers output until the tool exits, then tells the watchdog to stop and joins
 * it. What the watchdog recorded goes into the outcome, from which failureText makes one log line.
 */
#include "app/logic/schedule/BoundedCommand.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process/ChildProcess.h"

namespace korvane::app {
namespace {

constexpr std::size_t kKeptOutput = 1 << 20;  // a tool's report; a runaway one is cut there

void appendBounded(std::string& to, std::string_view chunk) {
  // With 10 bytes of room left, a chunk of 50 adds its first 10; later chunks are dropped while
  // the tool runs on.
  if (to.size() < kKeptOutput) to.append(chunk.substr(0, kKeptOutput - to.size()));
}

std::string firstLine(const std::string& text) {
  const auto start = text.find_first_not_of(" \n\t");
  if (start == std::string::npos) return {};
  const auto end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string CommandOutcome::failureText(const std::vector<std::string>& command) const {
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
  if (startError) return line + ": could not start: " + *startError;
  if (timedOut) return line + ": gave no answer in time and was stopped";
  std::string reason = status.signaled() ? "ended by signal " + std::to_string(status.code)
                                         : "ended with status " + std::to_string(status.code);
  const std::string said = firstLine(error.empty() ? output : error);
  return line + ": " + reason + (said.empty() ? "" : " (" + said + ")");
}

CommandOutcome runBounded(const std::string& program, const std::vector<std::string>& args,
                          const CommandBounds& bounds) {
  CommandOutcome outcome;
  if (bounds.isAbandoned()) {
    outcome.abandoned = true;
    return outcome;
  }
  process::ChildProcess child;
  if (auto failure = child.start(program, args)) {
    outcome.startError = *failure;
    return outcome;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool timedOut = false;
  bool abandoned = false;
  std::thread watchdog([&] {
    // Looks at the owner's flag every 100 ms while the tool runs.
    constexpr auto kLook = std::chrono::milliseconds(100);
    // A steady clock keeps a change of the system time from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + bounds.limit;
    std::unique_lock lock(mutex);
    while (!done) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline || bounds.isAbandoned()) {
        (now >= deadline ? timedOut : abandoned) = true;
        child.terminate();
        return;
      }
      // Sleeps no longer than the time left: with 30 ms to go it waits 30, not 100. The wait gives
      // up the mutex, so the caller can set done meanwhile.
      finished.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kLook, deadline - now));
    }
  });
  outcome.status = child.waitForExit([&](std::string_view chunk) { appendBounded(outcome.output, chunk); },
                                     [&](std::string_view chunk) { appendBounded(outcome.error, chunk); });
  {
    // Set under the mutex, or the wake-up could fall between the watchdog's test of done and its
    // wait.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  // The watchdog writes plain locals of this function, so it must have ended before they are read
  // below or go out of scope.
  watchdog.join();
  outcome.timedOut = timedOut;
  outcome.abandoned = abandoned;
  return outcome;
}

}  // namespace korvane::app
