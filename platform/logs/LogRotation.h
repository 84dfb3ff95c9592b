#pragma once
// Size-based rotation of a log file, in-process. A log larger than the limit
// becomes LOG.0.bz2 (compressed with libbz2), older archives move up one
// (LOG.1.bz2, LOG.2.bz2), the oldest beyond the kept generations is dropped,
// and LOG starts again empty. A missing log is created. The new log and the
// archives get the given mode.
//
// Crash safety: the archive is written and synced under a temporary name
// first; then a small journal (".LOG.rotation") records the plan by inode, and
// only then are the names moved, the log replaced last. A rotation that dies
// before the journal leaves everything as it was (its temporary file is removed
// next time); one that dies after it is finished by the next rotation of that
// log, whichever step it had reached. No byte of the log is ever only in
// memory, and bytes appended to the log while it was being compressed go on
// into the new log. A writer that appends through LogAppender loses no line
// at all: the last lines are copied and the new log put in place under the
// log's own lock, which each of its writes holds shared. A program that keeps
// the log open by itself, as clamscan --log= does, would write what comes
// after the switch into the old file: while another process holds the log
// open for writing, the rotation is postponed (the log left as it is, to be
// rotated the next time). Two processes rotating the same log take turns (a
// lock file ".LOG.lock" beside it).
//
// Refused, with nothing changed: a log that is a symbolic link or no regular
// file (a FIFO, a folder), a folder we cannot write, a full disk.
//
// This blocks while it compresses (seconds for tens of megabytes): programs
// call it from a worker, for example platform/threads/SerialWorker.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvane::logs {

struct RotationLimits {
  static constexpr std::uint64_t kDefaultSizeKilobytes = 5120;
  // A log larger than this is rotated; the programs take
  // KVPreferences::rotateScanlogWhenSizeReaches().
  std::uint64_t sizeKilobytes = kDefaultSizeKilobytes;
  int generations = 3;    // archives kept, LOG.0.bz2 the newest
  unsigned mode = 0640;   // of the new log and of the archives
  int blockSize100k = 1;  // bzip2's block size, 1 to 9
};

struct RotationResult {
  enum class Outcome { Created, LeftAlone, Postponed, Rotated, Failed };
  Outcome outcome = Outcome::Failed;
  std::string error;  // for Failed: one line saying why; for Postponed: who holds it
  bool ok() const { return outcome != Outcome::Failed; }
};

// The points a rotation passes, in order (for tests that stop it at each one).
enum class RotationStep { Compressed, Planned, ArchivesShifted, Archived, LogReplaced };

class LogRotation {
 public:
  using StepObserver = std::function<void(RotationStep)>;

  static RotationResult rotate(const std::string& logPath, const RotationLimits& limits = {},
                               const StepObserver& afterStep = {});

  // LOG.N.bz2
  static std::string archivePath(const std::string& logPath, int generation);
};

}  // namespace korvane::logs
