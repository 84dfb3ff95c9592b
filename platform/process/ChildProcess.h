#pragma once
// A child program run from an argument vector (never through a shell), with its
// standard output and error on pipes. The thread that calls waitForExit()
// reads both pipes while it waits and hands each chunk to its handler on that
// same thread. suspend(), resume(), terminate() and kill() may be called from
// any thread while the child runs; they never signal a process id that has
// been reaped.
#include "platform/process/ExitStatus.h"
#include "platform/process/SpawnOptions.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvane::process {

class ChildProcess {
 public:
  // A chunk of bytes as read; an empty chunk marks the end of that stream.
  using ChunkHandler = std::function<void(std::string_view chunk)>;

  ChildProcess();
  ~ChildProcess();  // a child still running is terminated and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program (a path; no PATH search) with args (argv[1..]). On failure
  // (missing, not executable, no resources) nothing runs and the error text says why.
  std::optional<std::string> start(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options = {});

  // Reads the piped streams until both end, handing chunks to the handlers
  // (a null handler drains its stream), then reaps the child.
  ExitStatus waitForExit(const ChunkHandler& onOutput = {}, const ChunkHandler& onError = {});
  // The same with a time limit: a child still running after limit is asked to
  // end (SIGTERM, SIGCONT), and killed if it is still there kGraceAfterLimit
  // later; its status then says timedOut.
  ExitStatus waitForExit(const ChunkHandler& onOutput, const ChunkHandler& onError, std::chrono::milliseconds limit);
  static constexpr std::chrono::milliseconds kGraceAfterLimit{3000};

  pid_t pid() const;       // 0 before start and after the child was reaped
  bool isRunning() const;  // started and not yet reaped
  bool hasExited() const;  // never started, reaped, or ended and waiting to be reaped
  // Waits at most limit for the child to end, leaving it to be reaped; answers
  // hasExited(). Unlike a sleep of that length, it returns as soon as it ends.
  // On the thread that waits for the child (or inside its chunk handlers).
  bool waitForEnd(std::chrono::milliseconds limit) const;
  // The same, but returns early once the output pipe holds at least enough
  // bytes, so that a reader letting output gather never makes the child wait
  // on a full pipe.
  bool waitForEndOrOutput(std::chrono::milliseconds limit, std::size_t enough) const;
  // What the output pipe can hold (0 when it is not a pipe or closed).
  std::size_t outputPipeCapacity() const;

  bool suspend();    // SIGSTOP
  bool resume();     // SIGCONT
  bool terminate();  // SIGTERM
  bool kill();       // SIGKILL, for a child that ignored SIGTERM

 private:
  ExitStatus waitUntil(const ChunkHandler& onOutput, const ChunkHandler& onError,
                       std::optional<std::chrono::steady_clock::time_point> deadline);
  struct State;
  std::unique_ptr<State> state_;
};

// Runs a program to its end and collects what it printed (small outputs only).
struct Completed {
  ExitStatus status;
  std::string output;
  std::string error;
};
std::optional<Completed> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options = {});
// The same, with waitForExit's time limit.
std::optional<Completed> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options, std::chrono::milliseconds limit);

}  // namespace korvane::process
