#pragma once
// Who relies on our clamd. Every program that scans through it holds a shared
// lock on "<PidFile>.users" beside the daemon's pid file for as long as it
// runs; the kernel lets go of it when the program ends, however it ends. A
// program about to stop the daemon gives up its own hold and must then get
// the lock alone: if it cannot, another program (the monitor of another
// session of the same user) still relies on the daemon, which is left running.
#include <string>

namespace korvane::core {

class ClamdUsers {
 public:
  ClamdUsers() = default;
  ~ClamdUsers();
  ClamdUsers(const ClamdUsers&) = delete;
  ClamdUsers& operator=(const ClamdUsers&) = delete;

  static std::string lockPathFor(const std::string& pidFile) { return pidFile + ".users"; }

  // Holds a share for the daemon whose pid file is pidFile (nothing when held
  // already). Waits at most a few seconds for a program stopping it meanwhile.
  void join(const std::string& pidFile);
  // Gives up this program's share and answers whether nobody else holds one;
  // then the lock is kept alone until release(), so nobody joins meanwhile.
  bool leaveAlone(const std::string& pidFile);
  void release();
  bool joined() const { return fd_ >= 0 && !alone_; }

 private:
  bool open(const std::string& pidFile);

  int fd_ = -1;
  std::string path_;
  bool alone_ = false;
};

}  // namespace korvane::core
