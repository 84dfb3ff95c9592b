#pragma once
// The clamd this program relies on: the process the engine's pid file names,
// running as this user, whose executable is a clamd, with the socket the
// engine's configuration names. It is the only daemon the controller ever
// asks to quit or stops.
#include <optional>
#include <string>
#include <sys/types.h>

namespace korvane::core {

struct KVClamdProcess {
  pid_t pid = 0;
  std::string executable;  // the path it was started from, as its exe link named it when it was found
  std::string socketPath;
  std::string pidFile;

  // Still that process: alive, this user's, with the same executable. Reads
  // /proc only, so it is cheap enough for the main thread.
  bool stillRunning() const;
  // It has exited (a zombie counts), or its pid now names another program.
  // One on its way out is neither: its program is already let go, so
  // stillRunning() no longer knows it, but it has not yet ended.
  bool hasEnded() const;

  // The daemon of the engine whose clamd configuration is at configPath, when
  // its pid file names a live clamd of this user. Reads files: a worker's call.
  static std::optional<KVClamdProcess> find(const std::string& configPath);
};

}  // namespace korvane::core
