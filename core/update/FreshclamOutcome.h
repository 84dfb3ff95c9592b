#pragma once
// How a freshclam run ended, in plain words. Its exit code is read as
// freshclam documents it: the codes of its manual (40 to 62) and those of its
// library (2 to 19), which freshclam 0.101 and later exit with. What it printed
// refines that (the host it could not resolve, the mirror's cool-down time, the
// configuration file and line), read from both streams, since "--stdout" sends
// its errors to the standard output.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/ExitStatus.h"

namespace korvane::core {

class FreshclamOutcome {
 public:
  enum class Reason {
    None,             // updated, or already up to date
    Stopped,          // the user's stop
    CouldNotStart,    // freshclam is missing or not executable
    NoNetwork,        // no connection to the update server
    NameNotResolved,  // the server's name did not resolve (no network, no DNS, a captive portal)
    CoolDown,         // the mirror refused: too many requests, until a time it named
    Forbidden,        // the mirror refused this computer
    ProxyRefused,
    DiskFull,
    DatabaseFolder,  // the definitions folder cannot be read or written
    Configuration,   // freshclam's configuration file
    BadDownload,     // a damaged download, or one that failed its test
    MirrorsBehind,   // the mirrors are not in step yet
    Crashed,         // a signal nobody sent
    Other,
  };

  // Reads a finished run: its status and every line it printed, in order.
  static FreshclamOutcome read(const process::ExitStatus& status, const std::vector<std::string>& lines);

  bool succeeded() const { return reason_ == Reason::None; }
  bool upToDate() const { return upToDate_; }
  Reason reason() const { return reason_; }
  // What the reason names: the host, the cool-down time, "FILE, line N: ...".
  const std::string& detail() const { return detail_; }
  // freshclam's own last error line, as it printed it.
  const std::string& freshclamSaid() const { return freshclamSaid_; }

  // "no network connection", for "Update failed: %@".
  std::string reasonText() const;
  // "Update failed: ..." (or the text of a success or a stop) for the status line.
  std::string statusText() const;
  // The console's lines: the reason in a sentence, what to do, and freshclam's own words.
  std::string consoleText() const;

 private:
  Reason reason_ = Reason::Other;
  bool upToDate_ = false;
  int code_ = 0;
  std::string detail_;
  std::string freshclamSaid_;
};

}  // namespace korvane::core
