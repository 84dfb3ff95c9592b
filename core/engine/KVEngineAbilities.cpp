/*
 * Works out what the current user can do with an engine from its configuration files and the
 * permissions on the paths they name. examine() reads the freshclam and clamd settings, tests
 * their paths with the local helpers, and derives the per-user fallback flags last, from those
 * answers. The helpers only ask through stat() and access() and create nothing, so an answer can
 * go stale.
 */
#include "core/engine/KVEngineAbilities.h"

#include "core/engine/KVClamdConfig.h"
#include "core/engine/setup/KVEngineSetup.h"
#include "platform/base/EngineConfig.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {
namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writableFolder(const std::string& path) {
  struct stat info {};
  // Adding an entry to a folder takes search permission as well as write permission.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

// A file this user can write, or create: the nearest folder that exists on
// its way is writable (the wrappers and the updater make missing folders).
bool canCreateIn(std::string folder) {
  // Climbs until something exists: for /run/a/b with only /run present, /run is tested. Callers
  // pass absolute paths, so the climb ends at "/" at the latest.
  struct stat info {};
  while (stat(folder.c_str(), &info) != 0 && folder != "/") folder = parentOf(folder);
  return writableFolder(folder);
}

bool canWriteOrCreate(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat info {};
  // An existing path is judged by itself: a folder or socket there is refused even when its parent
  // is writable.
  if (stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) && access(path.c_str(), W_OK) == 0;
  return canCreateIn(parentOf(path));
}

}  // namespace

KVEngineAbilities KVEngineAbilities::examine(const std::string& enginePath, const std::string& updateLogPath,
                                             const std::string& perUserPrefix) {
  KVEngineAbilities abilities;
  abilities.enginePath = enginePath;
  abilities.perUserEngine = !perUserPrefix.empty() && enginePath == perUserPrefix;

  const auto freshclam = engineconfig::readFile(KVClamdConfig::freshclamPathForPrefix(enginePath));
  std::optional<std::string> database;
  if (freshclam) database = engineconfig::setting(*freshclam, "DatabaseDirectory");
  abilities.databaseFolder = database ? *database
                                      : (enginePath == "/usr" ? std::string("/var/lib/clamav")
                                                              : enginePath + "/share/clamav");
  // freshclam refuses to run without its configuration, so none means no update.
  abilities.canUpdateDefinitions = freshclam && writableFolder(abilities.databaseFolder) &&
                                   (updateLogPath.empty() || canWriteOrCreate(updateLogPath));

  if (const auto clamd = engineconfig::readFile(KVClamdConfig::pathForPrefix(enginePath))) {
    const auto socket = engineconfig::setting(*clamd, "LocalSocket");
    const auto pidFile = engineconfig::setting(*clamd, "PidFile");
    // Only the socket's folder is tested, since canWriteOrCreate() would refuse a socket left by a
    // running daemon. A missing PidFile setting does not count against the engine.
    abilities.canRunClamd = socket && socket->starts_with('/') && canCreateIn(parentOf(*socket)) &&
                            (!pidFile || canWriteOrCreate(*pidFile));
  }

  abilities.perUserEngineAvailable =
      !abilities.perUserEngine && !perUserPrefix.empty() &&
      !KVEngineSetup::findProgram("freshclam", KVEngineSetup::defaultSearchFolders(), perUserPrefix).empty() &&
      !KVEngineSetup::findProgram("clamd", KVEngineSetup::defaultSearchFolders(), perUserPrefix).empty();
  // Each flag follows its own ability, so one can be set without the other.
  abilities.updateSetsUpPerUserEngine = abilities.perUserEngineAvailable && !abilities.canUpdateDefinitions;
  abilities.clamdSetsUpPerUserEngine = abilities.perUserEngineAvailable && !abilities.canRunClamd;
  return abilities;
}

}  // namespace korvane::core
