#pragma once
// Sets up the suite's own engine folder without root: wrappers around the
// system's ClamAV programs, configuration files of the folder's own, and
// definitions seeded from the distribution's database when it can be read.
// Running it again rewrites only the wrappers; configuration files and
// definitions already there are kept.
#include <string>
#include <vector>

namespace korvane::core {

class KVEngineSetup {
 public:
  struct Options {
    std::string prefix;                      // empty: the per-user engine folder
    std::vector<std::string> searchFolders;  // empty: PATH, then /usr/bin and /usr/sbin
    std::string systemDatabase = "/var/lib/clamav";
    // Where the engine being replaced fetches from: its mirrors, custom
    // databases, exclusions and proxy are carried into the new configuration.
    std::string systemFreshclamConfig = "/etc/clamav/freshclam.conf";
  };

  struct Result {
    int exitCode = 0;     // 0 success, 1 failure, 3 ClamAV missing
    std::string message;  // one line: what was done, or what went wrong
  };
  static constexpr int kFailed = 1;
  static constexpr int kEngineMissing = 3;

  explicit KVEngineSetup(Options options);
  Result run();

  // Where a program is found: the first executable of that name in folders that
  // is not inside prefix and not one of our wrappers.
  static std::string findProgram(const std::string& name, const std::vector<std::string>& folders,
                                 const std::string& prefix);
  static std::vector<std::string> defaultSearchFolders();
  // The daemon's socket for prefix: in the user's runtime folder, named by the
  // prefix so that several engine folders never share one. Empty when no such
  // path fits a socket address.
  static std::string socketPathFor(const std::string& prefix);

 private:
  std::vector<std::string> inheritedFetchSettings() const;
  Options options_;
};

}  // namespace korvane::core
