#pragma once
// How a child program ended: its exit code, or the signal that ended it.

namespace korvane::process {

struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int code = 0;  // the exit code, or the number of the signal that ended the child

  bool exited() const { return kind == Kind::Exited; }
  bool signaled() const { return kind == Kind::Signaled; }
};

}  // namespace korvane::process
