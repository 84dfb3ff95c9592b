#pragma once
// The hidden copy a move across file systems makes in the destination folder
// (".korvane-moving-<16 hex digits>") and its claim: a file of the same name
// with ".lock" added, made and locked (flock) before the copy exists and
// removed only after the copy is gone. The monitor and the main application
// move into the same quarantine folder, and a program that quits mid-copy
// leaves its copy behind; a copy is abandoned exactly when its claim can be
// locked. flock locks belong to the open file, not the process, so a copy in
// progress in this process is safe from a cleaner in this process too.
#include <chrono>
#include <optional>
#include <string>

namespace korvane::core {

class MovingCopy {
 public:
  // Copies without a claim come from before claims existed: gone only when
  // nothing has changed them for longer than any copy takes.
  static constexpr std::chrono::seconds kUnclaimedAge = std::chrono::hours(24);

  // A fresh name claimed in folder (an O_PATH descriptor will do); none with
  // error set to errno when no claim could be made.
  static std::optional<MovingCopy> claim(int folder, int& error);

  // Removes every abandoned copy in folder with its claim: a claim not
  // locked by anyone, or no claim and no change for unclaimedAge. Entries are
  // removed as they are (a link as a link), never followed. A claim that
  // cannot be locked for another reason than a lock held (a file system
  // without locks) keeps its copy. Answers how many copies went.
  static int removeAbandoned(int folder, std::chrono::seconds unclaimedAge = kUnclaimedAge);

  static bool isCopyName(const std::string& name);

  MovingCopy(MovingCopy&& other) noexcept;
  MovingCopy& operator=(MovingCopy&& other) noexcept;
  MovingCopy(const MovingCopy&) = delete;
  MovingCopy& operator=(const MovingCopy&) = delete;
  // Drops the claim (the copy must be gone or renamed by then).
  ~MovingCopy();

  const std::string& name() const { return name_; }

 private:
  MovingCopy(int folder, std::string name, int lockFd) : folder_(folder), name_(std::move(name)), lockFd_(lockFd) {}
  void release();

  int folder_ = -1;  // not ours: the caller's descriptor
  std::string name_;
  int lockFd_ = -1;
};

}  // namespace korvane::core
