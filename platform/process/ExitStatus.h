#pragma once
// How a child program ended: its exit code, or the signal that ended it.

namespace korvane::process {

struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int code = 0;  // the exit code, or the number of the signal that ended the child
  // We asked the child to stop (a user's stop), whatever the way it then ended:
  // engines that die of the SIGTERM a stop sends must still read as stopped, and
  // a signal we did not send (the out-of-memory killer's SIGKILL) as a crash.
  bool stopRequested = false;
  // The child outlived the time limit it was waited with and was ended for it.
  bool timedOut = false;

  bool exited() const { return kind == Kind::Exited; }
  bool signaled() const { return kind == Kind::Signaled; }
};

}  // namespace korvane::process
