/*
 * Moves a log that has outgrown its limit into numbered bzip2 archives and starts it again with
 * the lines appended meanwhile. All work happens under a per-log lock file and through one folder
 * descriptor. The log is first compressed into a temporary file, then a journal names by inode the
 * log, the new archive and the older ones, and only after that are files renamed. rollForward
 * carries out the journal, both for the rotation that wrote it and for a later one that finds it
 * left behind. The log itself is replaced last, so until then its lines are still under its own
 * name.
 */
#include "platform/logs/LogRotation.h"

#include "platform/base/Paths.h"
#include "platform/logs/Bzip2Writer.h"
#include "platform/logs/OpenWriters.h"
#include "platform/logs/RotationJournal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::logs {
namespace {

std::string errorText(int code) { return std::strerror(code); }

// Sole owner of a file descriptor; -1 means none. Closing it also drops a flock taken through it,
// which is how the folder lock and the lock on the old log end.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // The source is left at -1, so the descriptor is closed once only.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Wording for the refusal in rotate, which turns symbolic links away before it gets here.
std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Goes on after short writes and signals. A write that takes nothing is turned into EIO, so the
// caller has an errno to report and the loop cannot spin. On failure part of the text may already
// be in the file.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The log's folder, worked on through one descriptor so that every step names
// the same folder, and the names that belong to one log in it.
class LogFolder {
 public:
  LogFolder(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

  std::optional<std::string> open() {
    if (!paths::makeFolders(folder_, 0700)) return "cannot create the log folder " + folder_ + ": " + errorText(errno);
    fd_ = Descriptor(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.valid()) return "cannot open the log folder " + folder_ + ": " + errorText(errno);
    return std::nullopt;
  }

  // Holds the log's lock file until the folder is closed.
  std::optional<std::string> lock() {
    // Nothing here removes the lock file afterwards: were it unlinked, one process could hold the
    // lock on the old inode while another locks a new file of the same name.
    lock_ = Descriptor(openat(fd_.get(), lockName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_.valid()) return "cannot write in the log folder " + folder_ + ": " + errorText(errno);
    while (flock(lock_.get(), LOCK_EX) != 0)
      if (errno != EINTR) return "cannot lock " + path(lockName()) + ": " + errorText(errno);
    return std::nullopt;
  }

  const std::string& logName() const { return name_; }
  // Generation 0 is the newest archive, and higher numbers are older.
  std::string archiveName(int generation) const { return name_ + "." + std::to_string(generation) + ".bz2"; }
  std::string journalName() const { return "." + name_ + ".rotation"; }
  std::string lockName() const { return "." + name_ + ".lock"; }
  std::string temporaryPrefix() const { return "." + name_ + ".rotate-"; }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Looks at a link itself, not at its target. When it returns nothing, errno is still that of
  // fstatat; rotate needs it to tell a missing log from an unreadable one.
  std::optional<struct stat> status(const std::string& name) const {
    struct stat info {};
    if (fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
  }
  // Device and inode stay with a file through renames within the folder, so they tell which file a
  // name holds now. A missing name gives nullopt, which equals no recorded file.
  std::optional<FileIdentity> identity(const std::string& name) const {
    auto info = status(name);
    if (!info) return std::nullopt;
    return FileIdentity{info->st_dev, info->st_ino};
  }

  // Refuses a link as the last component, and does not wait for a writer if a FIFO has taken the
  // name.
  Descriptor openForReading(const std::string& name) const {
    return Descriptor(openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }

  // A new file ".LOG.rotate-SUFFIX" with the given mode, made exclusively.
  Descriptor createTemporary(unsigned mode, std::string& suffix) const {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      suffix.clear();
      // sizeof counts the closing NUL, so one is taken off: the 62 letters and digits are picked
      // by indexes 0 to 61.
      for (int i = 0; i < 12; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
      const std::string name = temporaryPrefix() + suffix;
      Descriptor fd(openat(fd_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (!fd.valid() && errno == EEXIST) continue;
      // The umask limits the mode given to openat but not fchmod, so the file ends up with exactly
      // the mode asked for. errno is kept across the unlink for the caller's message.
      if (fd.valid() && fchmod(fd.get(), mode) != 0) {
        const int code = errno;
        unlinkat(fd_.get(), name.c_str(), 0);
        errno = code;
        return Descriptor();
      }
      return fd;
    }
    errno = EEXIST;
    return Descriptor();
  }

  bool rename(const std::string& from, const std::string& to) const {
    return renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
  }
  // Fails with EEXIST when to is there.
  bool placeWithoutReplacing(const std::string& from, const std::string& to) const {
    if (renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without RENAME_NOREPLACE: a hard link refuses to replace as well.
    if (linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0) return false;
    // After the link both names lead to the same inode; dropping the temporary one completes the
    // move.
    remove(from);
    return true;
  }
  void remove(const std::string& name) const { unlinkat(fd_.get(), name.c_str(), 0); }
  // A file system that cannot sync a folder (some network and FUSE ones) is
  // not an error: the renames are still atomic there.
  bool sync() const { return fsync(fd_.get()) == 0 || errno == EINVAL || errno == ENOTSUP; }

  // Temporary files of a rotation that died before its journal was written.
  void removeAbandonedTemporaries() const {
    // A second descriptor is opened because closedir closes the one it was given, and fd_ must
    // outlive the listing.
    const int listFd = openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
      close(listFd);
      return;
    }
    const std::string prefix = temporaryPrefix();
    // Names are gathered first and removed after the listing is closed, so the folder does not
    // change while it is being read.
    std::vector<std::string> abandoned;
    while (const dirent* entry = readdir(dir))
      if (std::string_view(entry->d_name).starts_with(prefix)) abandoned.emplace_back(entry->d_name);
    closedir(dir);
    for (const auto& name : abandoned) remove(name);
  }

 private:
  std::string folder_;
  std::string name_;
  Descriptor fd_;
  Descriptor lock_;
};

RotationResult failed(std::string why) { return {RotationResult::Outcome::Failed, std::move(why)}; }

// The log starts again with whatever was appended after the archived part.
std::optional<std::string> replaceLog(const LogFolder& folder, const RotationJournal& journal, unsigned mode) {
  // This descriptor keeps the exclusive lock until the function returns, which is after the
  // rename. A LogAppender waiting for its shared lock then finds another inode at the path and
  // moves on to the new log.
  Descriptor old = folder.openForReading(folder.logName());
  struct stat info {};
  if (!old.valid() || fstat(old.get(), &info) != 0 || FileIdentity{info.st_dev, info.st_ino} != journal.log)
    return std::nullopt;  // replaced or removed by someone else meanwhile: nothing of ours to do
  // Writers (LogAppender) hold this lock shared while they append: with it
  // held here, every line is either copied below or written to the new log.
  while (flock(old.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // The size is read again under the lock, since lines may have been added up to the moment it was
  // granted.
  if (fstat(old.get(), &info) != 0) return "cannot read " + folder.path(folder.logName()) + ": " + errorText(errno);
  std::string suffix;
  Descriptor fresh = folder.createTemporary(mode, suffix);
  if (!fresh.valid()) return "cannot create the new log in " + folder.path("") + ": " + errorText(errno);
  const std::string freshName = folder.temporaryPrefix() + suffix;
  // With 5000 bytes archived and a log now of 5300, copying starts at 5000 and the new log gets
  // the last 300 bytes. With a log now of 200 bytes, it starts at 0 and keeps all 200.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A log cut shorter than its archive was written anew: keep all of it.
  off_t from = static_cast<off_t>(size >= journal.archivedBytes ? journal.archivedBytes : 0);
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t n = pread(old.get(), buffer.data(), buffer.size(), from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !writeAll(fresh.get(), std::string(buffer.data(), static_cast<std::size_t>(n))))) {
      const int code = errno;
      folder.remove(freshName);
      return "cannot start the new log " + folder.path(folder.logName()) + ": " + errorText(code);
    }
    if (n == 0) break;
    from += n;
  }
  // The copied lines are synced before the rename, so the log's name does not come to stand for
  // contents that are not yet on disk.
  if (fsync(fresh.get()) != 0 || !folder.rename(freshName, folder.logName())) {
    const int code = errno;
    folder.remove(freshName);
    return "cannot start the new log " + folder.path(folder.logName()) + ": " + errorText(code);
  }
  return std::nullopt;
}

// Carries out a written journal from wherever an earlier run stopped. Each
// step checks by inode whether it was done, so running it twice is harmless.
std::optional<std::string> rollForward(const LogFolder& folder, const RotationJournal& journal, unsigned mode,
                                       const LogRotation::StepObserver& afterStep) {
  auto step = [&](RotationStep reached) {
    if (afterStep) afterStep(reached);
  };
  auto moveFailed = [&](const std::string& from) {
    return "cannot move " + folder.path(from) + ": " + errorText(errno);
  };
  // Works from the oldest down, so each name is vacated before the next archive takes it. With
  // three generations there are two entries: .1 replaces .2, then .0 becomes .1. After a stop
  // between the two, the next run finds the first archive already at .2 and moves only .0. An
  // archive found under neither name is passed over.
  for (int g = static_cast<int>(journal.olderArchives.size()) - 1; g >= 0; --g) {
    const auto& older = journal.olderArchives[static_cast<std::size_t>(g)];
    if (!older || folder.identity(folder.archiveName(g + 1)) == older) continue;
    if (folder.identity(folder.archiveName(g)) == older &&
        !folder.rename(folder.archiveName(g), folder.archiveName(g + 1)))
      return moveFailed(folder.archiveName(g));
  }
  step(RotationStep::ArchivesShifted);

  const std::string temporary = folder.temporaryPrefix() + journal.archiveSuffix;
  // An earlier run may have put the archive in place already; otherwise it must still be under its
  // temporary name. If it is at neither, the journal cannot be completed and is dropped before the
  // log is touched.
  if (folder.identity(folder.archiveName(0)) != journal.archive) {
    if (folder.identity(temporary) != journal.archive) {
      folder.remove(folder.journalName());
      return "the archive of " + folder.path(folder.logName()) + " was removed before it was in place; the log is kept";
    }
    if (!folder.rename(temporary, folder.archiveName(0))) return moveFailed(temporary);
  }
  // The archive's name has to be on disk before the log gives up the lines it holds, hence an
  // error here stops short of replaceLog.
  if (!folder.sync()) return "cannot sync the log folder: " + errorText(errno);
  step(RotationStep::Archived);

  if (auto error = replaceLog(folder, journal, mode)) return error;
  folder.sync();
  step(RotationStep::LogReplaced);
  // The journal goes last. If it went before the log was replaced, a stop in between would leave
  // the full log in place and the next rotation would archive the same lines again. If the stop
  // comes after the replacement, replaceLog sees another inode and does nothing.
  folder.remove(folder.journalName());
  folder.sync();
  return std::nullopt;
}

// Runs under the folder lock, so a journal found here belongs to a rotation that has ended, not to
// one under way. The new log gets the mode of the present call.
std::optional<std::string> finishInterruptedRotation(const LogFolder& folder, unsigned mode) {
  Descriptor fd = folder.openForReading(folder.journalName());
  if (!fd.valid()) return std::nullopt;
  std::string text(4096, '\0');
  const ssize_t n = read(fd.get(), text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  auto journal = RotationJournal::parse(text);
  if (!journal) {
    // Not ours or damaged: the log itself is only ever replaced last, so it is whole.
    folder.remove(folder.journalName());
    return std::nullopt;
  }
  return rollForward(folder, *journal, mode, {});
}

RotationResult createLog(const LogFolder& folder, const std::string& path, unsigned mode) {
  // An empty temporary renamed into place without replacing: the log appears
  // with its mode already set, and one that appeared meanwhile is kept.
  std::string suffix;
  Descriptor fresh = folder.createTemporary(mode, suffix);
  if (!fresh.valid()) return failed("cannot create " + path + ": " + errorText(errno));
  const std::string freshName = folder.temporaryPrefix() + suffix;
  const int placed = folder.placeWithoutReplacing(freshName, folder.logName()) ? 0 : -1;
  // Saved at once, because removing the temporary may change errno. EEXIST means that somebody
  // else made the log first, which counts as left alone.
  const int code = errno;
  if (placed != 0) folder.remove(freshName);
  if (placed != 0 && code != EEXIST) return failed("cannot create " + path + ": " + errorText(code));
  folder.sync();
  return {placed == 0 ? RotationResult::Outcome::Created : RotationResult::Outcome::LeftAlone, {}};
}

}  // namespace

// Must give the same names as LogFolder::archiveName.
std::string LogRotation::archivePath(const std::string& logPath, int generation) {
  return logPath + "." + std::to_string(generation) + ".bz2";
}

RotationResult LogRotation::rotate(const std::string& logPath, const RotationLimits& limits,
                                   const StepObserver& afterStep) {
  const auto slash = logPath.rfind('/');
  // "scan.log" is looked for in ".", "/scan.log" in "/", and "/a/scan.log" in "/a". A path ending
  // in "/" leaves an empty name and is refused below.
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : logPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return failed("no log file named in \"" + logPath + "\"");
  const int generations = limits.generations < 1 ? 1 : limits.generations;

  LogFolder folder(folderPath, name);
  if (auto error = folder.open()) return failed(*error);
  if (auto error = folder.lock()) return failed(*error);
  // Has to come before the sweep of temporaries: the archive a journal refers to may still have
  // its temporary name, and the sweep would delete it. The sweep in turn needs the lock, or it
  // could remove the files of a rotation still running.
  if (auto error = finishInterruptedRotation(folder, limits.mode)) return failed(*error);
  folder.removeAbandonedTemporaries();

  auto info = folder.status(name);
  if (!info && errno == ENOENT) return createLog(folder, logPath, limits.mode);
  if (!info) return failed("cannot read " + logPath + ": " + errorText(errno));
  if (S_ISLNK(info->st_mode)) return failed(logPath + " is a symbolic link; a log is never rotated through a link");
  if (!S_ISREG(info->st_mode)) return failed(logPath + " is " + kindOf(info->st_mode) + ", not a log file");
  // A limit too large to express in bytes becomes the largest number instead of wrapping to a
  // small one. A limit of 512 gives 524288 bytes: a log of exactly that size is left alone, one
  // byte more and it is rotated.
  const std::uint64_t limitBytes = limits.sizeKilobytes > UINT64_MAX / 1024 ? UINT64_MAX : limits.sizeKilobytes * 1024;
  if (static_cast<std::uint64_t>(info->st_size) <= limitBytes) return {RotationResult::Outcome::LeftAlone, {}};
  if (OpenWriters::anotherProcessWrites(info->st_dev, info->st_ino))
    return {RotationResult::Outcome::Postponed,
            logPath + " is open for writing in another program (a scan still running); it is rotated next time"};

  Descriptor log = folder.openForReading(name);
  struct stat opened {};
  if (!log.valid() || fstat(log.get(), &opened) != 0) return failed("cannot read " + logPath + ": " + errorText(errno));
  const FileIdentity logIdentity{opened.st_dev, opened.st_ino};
  // The name was looked at before it was opened, so the opened file is compared with the one that
  // passed the checks above.
  if (!S_ISREG(opened.st_mode) || logIdentity != FileIdentity{info->st_dev, info->st_ino})
    return failed(logPath + " was replaced while it was being rotated; try again");

  RotationJournal journal;
  journal.log = logIdentity;
  Descriptor archive = folder.createTemporary(limits.mode, journal.archiveSuffix);
  if (!archive.valid()) return failed("cannot write in the log folder " + folderPath + ": " + errorText(errno));
  const std::string archiveTemporary = folder.temporaryPrefix() + journal.archiveSuffix;
  auto compressed = compressToBzip2(log.get(), archive.get(), limits.blockSize100k);
  struct stat archived {};
  // The archive is synced before a journal can refer to it. Its inode is taken here because later
  // steps recognise it by that, whatever its name.
  if (!compressed.error && (fsync(archive.get()) != 0 || fstat(archive.get(), &archived) != 0))
    compressed.error = errorText(errno);
  if (compressed.error) {
    folder.remove(archiveTemporary);
    return failed("cannot write the archive of " + logPath + ": " + *compressed.error + "; the log is kept");
  }
  // Where replaceLog starts copying: whatever was appended after compression reached the end lies
  // beyond this count.
  journal.archivedBytes = compressed.bytesRead;
  journal.archive = {archived.st_dev, archived.st_ino};
  if (afterStep) afterStep(RotationStep::Compressed);

  // The last generation is not recorded, since it is the one overwritten. With a single generation
  // the list is empty and the new archive simply replaces .0.
  for (int g = 0; g + 1 < generations; ++g) journal.olderArchives.push_back(folder.identity(folder.archiveName(g)));
  std::string journalSuffix;
  Descriptor journalFile = folder.createTemporary(0600, journalSuffix);
  const std::string journalTemporary = folder.temporaryPrefix() + journalSuffix;
  // Written under a temporary name, synced and then renamed, so a later run never meets a
  // half-written journal. No archive or log is renamed before the folder sync succeeds.
  if (!journalFile.valid() || !writeAll(journalFile.get(), journal.text()) || fsync(journalFile.get()) != 0 ||
      !folder.rename(journalTemporary, folder.journalName()) || !folder.sync()) {
    const int code = errno;
    folder.remove(journalTemporary);
    folder.remove(archiveTemporary);
    return failed("cannot write in the log folder " + folderPath + ": " + errorText(code) + "; the log is kept");
  }
  if (afterStep) afterStep(RotationStep::Planned);

  if (auto error = rollForward(folder, journal, limits.mode, afterStep))
    return failed(*error + " (the next rotation finishes it)");
  return {RotationResult::Outcome::Rotated, {}};
}

}  // namespace korvane::logs
