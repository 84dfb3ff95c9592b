#include "runner/ScanArguments.h"

#include "platform/base/ExclusionPattern.h"

namespace korvane::runner {
namespace {

// A scan of "/" stays out of other volumes and the kernel's folders. The first
// two are the ones every platform of the suite skips; the rest are Linux's.
constexpr const char* kFirstRootExclusions[] = {"/Volumes", "/dev"};
constexpr const char* kLinuxRootExclusions[] = {"/proc", "/sys", "/run", "/media", "/mnt"};

template <std::size_t N>
void appendRootPair(std::vector<std::string>& args, const char* const (&folders)[N]) {
  for (const char* folder : folders) args.push_back(std::string("--exclude=^") + folder);
  for (const char* folder : folders) args.push_back(std::string("--exclude-dir=^") + folder);
}

}  // namespace

ScanArguments::ScanArguments(const std::string& logPath, bool scanMail, const std::vector<Exclusion>& exclusions) {
  common_ = {"-ri", "--quiet", "--log=" + logPath, scanMail ? "--scan-mail=yes" : "--scan-mail=no"};
  for (const Exclusion& entry : exclusions) {
    if (const auto expression = exclusion::enginePattern(entry.pattern, entry.regularExpression)) {
      exclusion::appendEngineArguments(common_, *expression);
    }
  }
}

std::vector<std::string> ScanArguments::forPath(const std::string& path) const {
  std::vector<std::string> args = common_;
  if (path == "/") {
    appendRootPair(args, kFirstRootExclusions);
    appendRootPair(args, kLinuxRootExclusions);
  }
  args.push_back(pathOperand(path));
  return args;
}

std::string ScanArguments::pathOperand(const std::string& path) {
  if (!path.empty() && path.front() == '-') return "./" + path;
  return path;
}

}  // namespace korvane::runner
