#include "desktop/logs/LogOpener.h"

#include "platform/base/SystemLog.h"
#include "platform/logs/LogNames.h"

#include <sys/stat.h>

namespace korvane::desktop {
namespace {

std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string LogOpenProblem::text() const {
  switch (kind) {
    case Kind::Missing: return "There is no log at " + path + " yet.";
    case Kind::Link: return "The log " + path + " is a symbolic link; it is not opened.";
    case Kind::NotAFile: return "The log " + path + " is not a regular file (a FIFO or a folder); it is not opened.";
    case Kind::OpenFailed: return "The log " + path + " could not be opened: " + detail;
  }
  return {};
}

LogOpener::LogOpener(Workspace& workspace, SystemFeedback& feedback, ProblemHandler onProblem)
    : workspace_(workspace), feedback_(feedback), onProblem_(std::move(onProblem)) {}

LogOpener::~LogOpener() { *alive_ = false; }

bool LogOpener::canOpen(const std::string& path) {
  struct stat info {};
  return !path.empty() && lstat(path.c_str(), &info) == 0;
}

void LogOpener::openLogFile(const std::string& path) {
  struct stat info {};
  if (path.empty() || lstat(path.c_str(), &info) != 0) {
    feedback_.beep();  // the plain "nothing to open" signal, as for a log never written
    return;
  }
  if (S_ISLNK(info.st_mode)) return report({LogOpenProblem::Kind::Link, path, {}});
  if (!S_ISREG(info.st_mode)) return report({LogOpenProblem::Kind::NotAFile, path, {}});
  workspace_.openFile(path, [this, alive = alive_, path](bool ok, const std::string& error) {
    if (!ok && *alive) report({LogOpenProblem::Kind::OpenFailed, path, error});
  });
}

void LogOpener::report(LogOpenProblem problem) {
  feedback_.beep();
  systemlog::write(problem.text());
  if (onProblem_) onProblem_(problem);
}

std::string LogOpener::sentryLogBeside(const std::string& mainScanLog) {
  return replacedEverywhere(mainScanLog, logs::kMainScanLogName, logs::kSentryScanLogName);
}

std::string LogOpener::mainLogBeside(const std::string& sentryScanLog) {
  return replacedEverywhere(sentryScanLog, logs::kSentryScanLogName, logs::kMainScanLogName);
}

}  // namespace korvane::desktop
