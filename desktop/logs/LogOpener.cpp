/*
 * Checks what is at a path before handing it to the desktop, and reports each refusal or failure
 * through report. PathLook supplies the file mode within a time limit, and the workspace's answer
 * comes back through a callback that may outlive this object.
 */
#include "desktop/logs/LogOpener.h"

#include "desktop/logs/PathLook.h"
#include "platform/base/SystemLog.h"
#include "platform/logs/LogNames.h"

#include <sys/stat.h>

namespace korvane::desktop {
namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched name is
// not replaced again: "a.log" with "a" to "aa" becomes "aa.log", and the search goes on at 2.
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
    case Kind::NoAnswer:
      return "The folder of the log " + path + " does not answer (a network folder that is gone?); it is not opened.";
  }
  return {};
}

LogOpener::LogOpener(Workspace& workspace, SystemFeedback& feedback, ProblemHandler onProblem)
    : workspace_(workspace), feedback_(feedback), onProblem_(std::move(onProblem)) {}

// The pending openFile callbacks share this flag and read it before they touch the object.
LogOpener::~LogOpener() { *alive_ = false; }

bool LogOpener::canOpen(const std::string& path) {
  // One that does not answer is offered, so that choosing it says why it does not open.
  return !path.empty() && PathLook::of(path, kLookLimit).outcome != PathLook::Outcome::Missing;
}

void LogOpener::openLogFile(const std::string& path) {
  const PathLook look = path.empty() ? PathLook{} : PathLook::of(path, kLookLimit);
  if (look.outcome == PathLook::Outcome::Missing) {
    feedback_.beep();  // the plain "nothing to open" signal, as for a log never written
    return;
  }
  // Tested before the mode, which is 0 without an answer and would pass for something that is not
  // a file.
  if (look.outcome == PathLook::Outcome::NoAnswer) return report({LogOpenProblem::Kind::NoAnswer, path, {}});
  // A link shows up here because PathLook uses lstat, which does not follow it.
  if (S_ISLNK(look.mode)) return report({LogOpenProblem::Kind::Link, path, {}});
  if (!S_ISREG(look.mode)) return report({LogOpenProblem::Kind::NotAFile, path, {}});
  workspace_.openFile(path, [this, alive = alive_, path](bool ok, const std::string& error) {
    if (!ok && *alive) report({LogOpenProblem::Kind::OpenFailed, path, error});
  });
}

// Beep and system log come first and do not depend on a handler being set.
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
