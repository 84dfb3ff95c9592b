#pragma once
// Whether another process holds a file open for writing, from /proc: each
// process's open descriptors (fd/) that name the file, and their access mode
// (fdinfo/). Processes whose descriptors this user may not see are passed
// over: they cannot be writing to a log only this user may write.
#include <sys/types.h>

namespace korvane::logs {

class OpenWriters {
 public:
  // Any process but this one with the file (device, inode) open for writing.
  static bool anotherProcessWrites(dev_t device, ino_t inode);
};

}  // namespace korvane::logs
