#pragma once
// Opens a log with the user's default application for it, for the main
// application and the monitor alike. Qt-free: it speaks to the desktop through
// the ports.
//
//   LogOpener opener(workspace, feedback, [&](const LogOpenProblem& p) { status(p.text()); });
//   opener.openLogFile(altHeld ? LogOpener::sentryLogBeside(scanLog) : scanLog);
//
// A missing log only beeps. A log that is a symbolic link or no regular file
// (a FIFO would leave the viewer waiting on it) is not handed to the desktop:
// it beeps and the problem callback says why. So does a desktop that could not
// open the file, and a log whose folder does not answer: the main thread waits
// at most kLookLimit for any log (a network mount whose server is gone).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"

namespace korvane::desktop {

struct LogOpenProblem {
  enum class Kind { Missing, Link, NotAFile, OpenFailed, NoAnswer };
  Kind kind = Kind::Missing;
  std::string path;
  std::string detail;        // the desktop's reason for OpenFailed
  std::string text() const;  // one English line for the status line or the system log
};

class LogOpener {
 public:
  using ProblemHandler = std::function<void(const LogOpenProblem&)>;
  static constexpr std::chrono::milliseconds kLookLimit{250};

  LogOpener(Workspace& workspace, SystemFeedback& feedback, ProblemHandler onProblem = {});
  ~LogOpener();  // a desktop answer that comes later is dropped
  LogOpener(const LogOpener&) = delete;
  LogOpener& operator=(const LogOpener&) = delete;

  // openLogFile: beeps for no path or no file there; answers at once, the
  // desktop's failure (if any) arrives later on the main thread.
  void openLogFile(const std::string& path);

  // Whether a menu item for the log is enabled: something is at path (a link
  // or a FIFO too, so that choosing it says what is wrong), or its folder does
  // not answer within kLookLimit.
  static bool canOpen(const std::string& path);

  // The monitor's log in the same folder as the main application's, and back:
  // every occurrence of the one name replaced by the other.
  static std::string sentryLogBeside(const std::string& mainScanLog);
  static std::string mainLogBeside(const std::string& sentryScanLog);

 private:
  void report(LogOpenProblem problem);

  Workspace& workspace_;
  SystemFeedback& feedback_;
  ProblemHandler onProblem_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::desktop
