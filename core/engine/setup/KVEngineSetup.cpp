/*
 * Builds a private engine folder around the ClamAV programs installed on the system. run works in
 * a fixed order: it settles the prefix, finds the programs, picks a socket path, makes the
 * folders, writes the wrappers, adds configuration files that are missing and last copies
 * definitions. The checks come before the first write, so a refused prefix or a missing program
 * leaves an existing engine folder as it was. The file helpers report through a shared failure
 * string, which run turns into the Result's message.
 */
#include "core/engine/setup/KVEngineSetup.h"

#include "core/engine/setup/KVEngineFiles.h"
#include "platform/base/EngineConfig.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramSearch.h"
#include "platform/base/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace korvane::core {
namespace {

// The table's order is the index shared by the programs array and both loops in run, whose bound
// of 4 must follow any added row.
struct EngineProgram {
  const char* name;
  const char* folder;  // in the prefix
  const char* debianPackage;
};
constexpr EngineProgram kPrograms[] = {
    {"clamscan", "bin", "clamav"},
    {"clamdscan", "bin", "clamdscan"},
    {"freshclam", "bin", "clamav-freshclam"},
    {"clamd", "sbin", "clamav-daemon"},
};

std::string errorText() { return std::strerror(errno); }

// A path that cannot be resolved, such as a prefix not yet created, is returned unchanged.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The slash test stops a sibling from matching: /data/engine2 is not inside /data/engine.
bool isInside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

bool isOurWrapper(const std::string& path) {
  const auto head = files::readRegularFileHead(path, 512);
  return head && head->find(KVEngineFiles::kWrapperMark) != std::string::npos;
}

// lstat also counts a dangling link as present, so a link the user placed is not replaced.
bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// write may take fewer bytes than offered, so the loop resumes after those already written.
bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a whole file under a temporary name beside it (fill writes the bytes)
// and renames it into place, so a reader (or a shell running an old wrapper)
// never sees half a file. A failure leaves whatever was there before.
template <typename Fill>
bool writeAtomically(const std::string& path, mode_t mode, std::string& failure, Fill&& fill) {
  // The temporary name lies in the target's folder because rename works only within one file
  // system.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    failure = "cannot write " + path + ": " + errorText();
    return false;
  }
  // mkstemp creates the file with mode 0600, hence the fchmod. fsync comes before the rename so
  // that the final name does not point at unwritten data after a crash.
  bool ok = fill(fd) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // Saved at once, since close and unlink may overwrite errno before the message is built.
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (ok) error = errno;
  failure = "cannot write " + path + ": " + std::strerror(error);
  unlink(temporary.c_str());
  return false;
}

bool replaceFile(const std::string& path, const std::string& contents, mode_t mode, std::string& failure) {
  return writeAtomically(path, mode, failure, [&](int fd) { return writeAll(fd, contents.data(), contents.size()); });
}

// Creates path with contents only when nothing is there: a file the user may
// have edited is never touched.
bool createIfMissing(const std::string& path, const std::string& contents, std::string& failure) {
  if (exists(path)) return true;
  return replaceFile(path, contents, 0644, failure);
}

// Copies source to target in pieces (a main database is hundreds of megabytes).
// An unreadable source is skipped (false, no failure); a write error is a failure.
bool copyFile(const std::string& source, const std::string& target, std::string& failure) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool readFailed = false;
  const bool written = writeAtomically(target, 0644, failure, [&](int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Noted separately because writeAtomically turns a false from this callback into a failure
        // text, which suits a write error but not an unreadable source.
        readFailed = true;
        return false;
      }
      if (n == 0) return true;
      if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
  });
  close(in);
  if (readFailed) failure.clear();  // unreadable after all: skipped like one we could not open
  return written;
}

// Files in the database folder that are not definitions: the updater's own.
bool isUpdaterFile(const std::string& name) {
  return name == "freshclam.dat" || name == "mirrors.dat" || name == "freshclam.log";
}

// One visible regular file that is not the updater's is enough; its contents are not examined.
// Links are followed.
bool holdsDefinitions(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || isUpdaterFile(name)) continue;
    struct stat info {};
    if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Copies the distribution's definition files that this engine lacks; newer
// definitions already here are never replaced by older ones.
int seedDefinitions(const std::string& from, const std::string& to, std::string& failure) {
  DIR* dir = opendir(from.c_str());
  if (!dir) return 0;  // not readable to this user: freshclam will fetch them
  int copied = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || isUpdaterFile(name)) continue;
    const std::string source = from + "/" + name;
    const std::string target = to + "/" + name;
    struct stat info {};
    if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || exists(target)) continue;
    if (copyFile(source, target, failure)) {
      ++copied;
    } else if (!failure.empty()) {
      // A write error, such as a full disk, could hit the next file too; the non-empty failure
      // tells run to give up.
      break;
    }
  }
  closedir(dir);
  return copied;
}

std::string currentUserName() {
  // An account without a passwd entry is named by its numeric id.
  if (const passwd* record = getpwuid(geteuid())) return record->pw_name;
  return std::to_string(geteuid());
}

// The prefix ends up in wrappers and configuration files that may be used from another working
// directory, so a relative one is anchored here.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

KVEngineSetup::KVEngineSetup(Options options) : options_(std::move(options)) {}

std::vector<std::string> KVEngineSetup::inheritedFetchSettings() const {
  const auto text = engineconfig::readFile(options_.systemFreshclamConfig);
  if (!text) return {};
  return KVEngineFiles::fetchSettings(*text);
}

std::vector<std::string> KVEngineSetup::defaultSearchFolders() {
  auto folders = programs::searchFolders();
  // Added after the usual folders because a normal user's PATH often lacks /usr/sbin, where Debian
  // keeps clamd.
  folders.push_back("/usr/bin");
  folders.push_back("/usr/sbin");
  return folders;
}

std::string KVEngineSetup::findProgram(const std::string& name, const std::vector<std::string>& folders,
                                       const std::string& prefix) {
  // Both sides are resolved before they are compared, so a link elsewhere that leads into the
  // prefix is passed over too.
  const std::string ownFolder = resolved(prefix);
  for (const auto& folder : folders) {
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(candidate.c_str(), X_OK) != 0) continue;
    // A wrapper that ran itself would loop for ever.
    if (isInside(resolved(candidate), ownFolder) || isOurWrapper(candidate)) continue;
    return candidate;
  }
  return {};
}

// Within one runtime folder the name depends only on the prefix, so a later run arrives at the
// same path that a kept clamd.conf was given.
std::string KVEngineSetup::socketPathFor(const std::string& prefix) {
  std::uint32_t hash = 2166136261u;  // FNV-1a of the prefix
  for (unsigned char c : prefix) hash = (hash ^ c) * 16777619u;
  char name[32];
  // The name is 20 characters long. Where sun_path holds 108 bytes, as on Linux, that leaves 87
  // for the folder, because the strict comparison below keeps one byte for the ending zero.
  std::snprintf(name, sizeof name, "/clamd-%08x.sock", hash);
  const std::string folder = paths::privateTempFolder();
  if (folder.empty()) return {};
  const std::string path = folder + name;
  return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

KVEngineSetup::Result KVEngineSetup::run() {
  // Trailing slashes go before the socket path is hashed from the prefix: /data/engine and
  // /data/engine/ must yield one socket.
  const std::string prefix = withoutTrailingSlashes(
      absolute(options_.prefix.empty() ? paths::perUserEnginePrefix() : options_.prefix));
  auto failed = [](std::string message) { return Result{kFailed, "korvane-engine-setup: " + std::move(message)}; };
  if (prefix.find('\n') != std::string::npos || prefix.find('\r') != std::string::npos)
    return failed("the engine folder's name holds a line break, which the engine's configuration cannot express");
  // The suite reads the daemon's socket from the last configuration line holding this text.
  if (prefix.find("LocalSocket ") != std::string::npos)
    return failed("the engine folder's name holds \"LocalSocket \", which would hide the daemon's socket line");

  const auto folders = options_.searchFolders.empty() ? defaultSearchFolders() : options_.searchFolders;
  std::string programs[4];
  std::string missingNames, missingPackages;
  // Goes through all programs before giving up, so one message lists everything missing. Without
  // freshclam and clamd it names "freshclam, clamd" and the packages clamav-freshclam and
  // clamav-daemon.
  for (std::size_t i = 0; i < 4; ++i) {
    programs[i] = findProgram(kPrograms[i].name, folders, prefix);
    if (!programs[i].empty()) continue;
    missingNames += std::string(missingNames.empty() ? "" : ", ") + kPrograms[i].name;
    missingPackages += std::string(" ") + kPrograms[i].debianPackage;
  }
  if (!missingNames.empty())
    return {kEngineMissing, "korvane-engine-setup: ClamAV is not installed (no " + missingNames +
                                "); install the Debian packages with: sudo apt install" + missingPackages};

  KVEngineLayout layout{prefix, socketPathFor(prefix), currentUserName()};
  if (layout.socketPath.empty())
    return failed("no private runtime folder with a path short enough for the daemon's socket");
  const std::string socketFolder = layout.socketPath.substr(0, layout.socketPath.rfind('/'));

  for (const char* sub : {"", "/bin", "/sbin", "/etc", "/share/clamav", "/run", "/log"}) {
    if (!paths::makeFolders(prefix + sub, 0755)) return failed("cannot create " + prefix + sub + ": " + errorText());
  }

  std::string failure;
  for (std::size_t i = 0; i < 4; ++i) {
    const bool usesDatabase = std::strcmp(kPrograms[i].name, "clamscan") == 0;
    const bool isDaemon = std::strcmp(kPrograms[i].name, "clamd") == 0;
    const bool isUpdater = std::strcmp(kPrograms[i].name, "freshclam") == 0;
    // clamscan is given the database folder directly and freshclam its own file, while clamd and
    // clamdscan share clamd.conf, which is how the client finds the daemon's socket.
    const std::string option = usesDatabase ? "--database=" + layout.databaseFolder()
                               : isUpdater  ? "--config-file=" + layout.freshclamConfig()
                                            : "--config-file=" + layout.clamdConfig();
    // The daemon is the one that creates the socket, so only its wrapper is given the folder to
    // make.
    const std::string script = KVEngineFiles::wrapper(programs[i], option, isDaemon ? socketFolder : std::string());
    const std::string target = prefix + "/" + kPrograms[i].folder + "/" + kPrograms[i].name;
    // Replaced on every run, so a system program that has moved is picked up.
    if (!replaceFile(target, script, 0755, failure)) return failed(failure);
  }
  // Existing files stay as they are, so changed system mirrors reach only a folder that lacks its
  // freshclam.conf.
  if (!createIfMissing(layout.clamdConfig(), KVEngineFiles::clamdConfig(layout), failure) ||
      !createIfMissing(layout.freshclamConfig(), KVEngineFiles::freshclamConfig(layout, inheritedFetchSettings()),
                       failure))
    return failed(failure);

  const int copied = seedDefinitions(options_.systemDatabase, layout.databaseFolder(), failure);
  // The count cannot show an error, since copying may stop after some files; failure is what
  // decides.
  if (!failure.empty()) return failed(failure);
  // Set up, but unable to scan until the updater has fetched definitions.
  if (!holdsDefinitions(layout.databaseFolder()))
    return {0, "korvane-engine-setup: engine ready in " + prefix + " but without definitions (none to copy from " +
                   options_.systemDatabase + "); run " + prefix + "/bin/freshclam to fetch them"};
  return {0, "korvane-engine-setup: engine ready in " + prefix + " (" + std::to_string(copied) +
                 " definition files copied from " + options_.systemDatabase + ")"};
}

}  // namespace korvane::core
