#pragma once
// Where the file-system side of the infected list's moves runs: one serial
// worker, so moves keep the order they were asked in, answering on the
// program's run loop. A copy to another file system or a dead network mount
// then holds this worker, never the window or the tray.
//
// Made without a run loop it runs each piece of work inline, on the caller's
// thread (tests of the mover, programs without a loop).
//
//   FileWorkQueue fileWork(&loop);
//   environment.runFileWork = fileWork.runner();
#include <chrono>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace korvane::threads {
class SerialWorker;
}

namespace korvane::core {

// Work runs off the main thread and answers what to do on the main thread
// once it is done.
using FileWork = std::function<std::function<void()>()>;
using FileWorkRunner = std::function<void(FileWork work)>;

class FileWorkQueue {
 public:
  // How long quitting waits for the move that is running.
  static constexpr std::chrono::milliseconds kQuitWait{5000};

  explicit FileWorkQueue(RunLoop* loop, std::chrono::milliseconds quitWait = kQuitWait);
  // Work still queued is dropped, and no answer is delivered. The running
  // work is waited for up to quitWait (a copy in progress ends as a whole
  // file or none); one held longer (a mount that no longer answers) is left
  // to end by itself, so quitting never hangs on it: it reaches nothing of
  // this queue's, and its item stays where the move leaves it.
  ~FileWorkQueue();
  FileWorkQueue(const FileWorkQueue&) = delete;
  FileWorkQueue& operator=(const FileWorkQueue&) = delete;

  void run(FileWork work);
  // What InfectedActionsEnvironment::runFileWork takes; empty without a loop.
  FileWorkRunner runner();

 private:
  struct Answers;

  std::chrono::milliseconds quitWait_;
  std::shared_ptr<Answers> answers_;
  std::unique_ptr<threads::SerialWorker> worker_;
};

}  // namespace korvane::core
