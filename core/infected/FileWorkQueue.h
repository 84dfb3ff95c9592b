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
  explicit FileWorkQueue(RunLoop* loop);
  // Waits for the work that is running (a copy in progress ends as a whole
  // file or none); work still queued is dropped, and no answer is delivered.
  ~FileWorkQueue();
  FileWorkQueue(const FileWorkQueue&) = delete;
  FileWorkQueue& operator=(const FileWorkQueue&) = delete;

  void run(FileWork work);
  // What InfectedActionsEnvironment::runFileWork takes; empty without a loop.
  FileWorkRunner runner();

 private:
  std::unique_ptr<threads::SerialWorker> worker_;
};

}  // namespace korvane::core
