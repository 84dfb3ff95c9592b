#pragma once
// The clamscan argument vectors of a scheduled scan. The arguments every path
// shares are built once; each path gets a fresh copy with its own tail.
#include <string>
#include <vector>

#include "runner/RunnerPreferences.h"

namespace korvane::runner {

class ScanArguments {
 public:
  ScanArguments(const std::string& logPath, bool scanMail, const std::vector<Exclusion>& exclusions);

  // "-ri", "--quiet", "--log=L", the mail option, then one "--exclude=" and one
  // "--exclude-dir=" per exclusion (literal patterns escaped).
  const std::vector<std::string>& common() const { return common_; }

  // common(), the root-folder exclusions when path is exactly "/", then the path.
  std::vector<std::string> forPath(const std::string& path) const;

  // A path as the engine must receive it: one that begins with "-" is relative
  // and gets "./" in front, so that it can never be read as an option.
  static std::string pathOperand(const std::string& path);

 private:
  std::vector<std::string> common_;
};

}  // namespace korvane::runner
