#include "runner/ScanArguments.h"

#include "platform/base/ExclusionPattern.h"

#include <span>

namespace korvane::runner {
namespace {

void appendRootPair(std::vector<std::string>& args, std::span<const char* const> folders) {
  for (const char* folder : folders) args.push_back("--exclude=" + exclusion::pathPattern(folder));
  for (const char* folder : folders) args.push_back("--exclude-dir=" + exclusion::pathPattern(folder));
}

}  // namespace

ScanArguments::ScanArguments(const std::string& logPath, bool scanMail, const std::vector<Exclusion>& exclusions) {
  // Not "--quiet": the engine's summary and its detections are read from its
  // output (the shared log may hold another program's lines meanwhile).
  common_ = {"-ri", "--log=" + logPath, scanMail ? "--scan-mail=yes" : "--scan-mail=no"};
  for (const Exclusion& entry : exclusions) {
    if (const auto expression = exclusion::enginePattern(entry.pattern, entry.regularExpression)) {
      exclusion::appendEngineArguments(common_, *expression);
    }
  }
}

std::vector<std::string> ScanArguments::forPath(const std::string& path) const {
  std::vector<std::string> args = common_;
  if (path == "/") {
    // Other volumes and the devices, as the runner has always skipped them.
    appendRootPair(args, std::span(exclusion::kPlatformRootFolders).first(2));
    appendRootPair(args, exclusion::kLinuxRootFolders);
  }
  args.push_back(pathOperand(path));
  return args;
}

std::string ScanArguments::pathOperand(const std::string& path) {
  // "-x" becomes "./-x"; "/a/-x" stays as it is.
  if (!path.empty() && path.front() == '-') return "./" + path;
  return path;
}

}  // namespace korvane::runner
