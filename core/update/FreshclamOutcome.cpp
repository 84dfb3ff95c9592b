/*
 * Turns a finished freshclam run into one reason, an optional detail and the texts shown to the
 * user. look() first gathers clues from the printed lines, then read() ranks the evidence: a
 * requested stop, a signal, a failed start, a clean exit, the printed clues, and last the exit
 * code through reasonOfCode(). The text methods work from what read() stored, turning the reason
 * into string table keys with reasonKey() and adviceKey(). A new Reason therefore needs a case in
 * both functions as well as a branch or code that selects it.
 */
#include "core/update/FreshclamOutcome.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/update/KVUpdater.h"
#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

using Reason = FreshclamOutcome::Reason;

// Works byte by byte and keeps the length, so an offset found in the result is valid in the
// original text too; look() relies on this to cut the cool-down time out of the line with its case
// intact. Taking unsigned char matters because std::tolower is undefined for negative values,
// which bytes above 127 can be as plain char.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Also drops full stops at the end, so a quoted message can be set into a sentence of ours. The
// result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '.')) text.remove_suffix(1);
  return text;
}

// The reason an exit code names, as freshclam documents it.
Reason reasonOfCode(int code) {
  // The library codes handled here run from 3 to 18 and the manual's from 50 to 59, so one switch
  // serves both without a clash. Codes 0 and 1 do not get this far: read() has by then settled
  // them as a success or a cool-down. An unlisted code such as 62 becomes Other, and read() then
  // keeps the number as the detail.
  switch (code) {
    // libfreshclam (freshclam 0.101 and later)
    case 3:   // FC_EDIRECTORY
    case 10:  // FC_EDBDIRACCESS
      return Reason::DatabaseFolder;
    case 5: return Reason::NoNetwork;  // FC_ECONNECTION
    case 6:                            // FC_EEMPTYFILE
    case 7:                            // FC_EBADCVD
    case 8:                            // FC_ETESTFAIL
      return Reason::BadDownload;
    case 9: return Reason::Configuration;   // FC_ECONFIG
    case 12: return Reason::MirrorsBehind;  // FC_EMIRRORNOTSYNC
    case 17: return Reason::Forbidden;      // FC_EFORBIDDEN
    case 18:
      return Reason::CoolDown;  // FC_ERETRYLATER
    // freshclam's manual
    case 50: return Reason::DatabaseFolder;  // can't change directory
    case 52: return Reason::NoNetwork;       // connection (network) problem
    case 51:                                 // can't check MD5 sum
    case 54:                                 // MD5 or signature verification error
      return Reason::BadDownload;
    case 53:  // can't unlink file
    case 57:  // can't create new file
      return Reason::DatabaseFolder;
    case 56: return Reason::Configuration;  // config file error
    case 58: return Reason::NoNetwork;      // can't read database from remote server
    case 59: return Reason::MirrorsBehind;  // mirrors not fully synchronized
    default: return Reason::Other;
  }
}

// "https://database.clamav.net" of "... from https://database.clamav.net/daily.cvd".
std::string hostIn(std::string_view line) {
  // The scheme serves as the marker and is not part of the result: the line above gives
  // "database.clamav.net". A port is cut off as well, since the host ends at the first slash,
  // space, colon or tab. A line without "://" yields an empty string.
  const auto scheme = line.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view host = line.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/ :\t"));
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return std::string(host);
}

// The clues of a whole run, in no order of time. The optionals tell "not seen" from "seen without
// further text", which read() depends on when it tests them. Several clues can be set at once;
// ranking them is left to read().
struct Seen {
  std::optional<std::string> coolDownUntil;
  bool forbidden = false;
  bool proxy = false;
  bool nameNotResolved = false;
  bool noConnection = false;
  bool diskFull = false;
  std::optional<std::string> configuration;
  std::string host;
  std::string lastError;
};

Seen look(const std::vector<std::string>& lines) {
  Seen seen;
  for (const std::string& raw : lines) {
    // A view into raw, so whatever outlives this pass of the loop is copied into a std::string
    // below.
    const std::string_view line = trimmed(raw);
    const std::string lower = lowered(line);
    if (const auto at = lower.find("cool-down until after:"); at != std::string::npos) {
      // 22 is the length of "cool-down until after:". A later line of this kind replaces the time
      // of an earlier one.
      seen.coolDownUntil = std::string(trimmed(line.substr(at + 22)));
    }
    if (lower.find("received error code 403") != std::string::npos) seen.forbidden = true;
    // A 429 names no time but still gives the optional a value, so the run counts as a cool-down.
    // The test keeps it from wiping a time already read, while a line with a time may still
    // replace it.
    if (lower.find("received error code 429") != std::string::npos && !seen.coolDownUntil) seen.coolDownUntil = "";
    if (lower.find("from proxy") != std::string::npos || lower.find("resolve proxy") != std::string::npos ||
        lower.find("proxy connect") != std::string::npos)
      seen.proxy = true;
    if (lower.find("couldn't resolve host") != std::string::npos ||
        lower.find("could not resolve host") != std::string::npos)
      seen.nameNotResolved = true;
    if (lower.find("couldn't connect to server") != std::string::npos ||
        lower.find("network is unreachable") != std::string::npos ||
        lower.find("connection refused") != std::string::npos ||
        lower.find("connection timed out") != std::string::npos ||
        lower.find("timeout was reached") != std::string::npos)
      seen.noConnection = true;
    if (lower.find("no space left on device") != std::string::npos ||
        lower.find("disk quota exceeded") != std::string::npos)
      seen.diskFull = true;
    // Searched in line rather than lower, because file names must keep their case. The first
    // configuration message wins: all three branches require that none is stored yet.
    if (const auto at = line.find("Parse error at "); at != std::string_view::npos && !seen.configuration) {
      // "Parse error at FILE:LINE: MESSAGE"
      const std::string_view rest = line.substr(at + 15);
      // With "/etc/freshclam.conf:12: Unknown option" the first colon ends the file, the second
      // ends the line number 12, and the rest is the message. If either colon is absent, the text
      // is kept unsplit.
      const auto colon = rest.find(':');
      const auto second = colon == std::string_view::npos ? colon : rest.find(':', colon + 1);
      if (second != std::string_view::npos) {
        seen.configuration = strings::format(
            "UPDATE_CONFIG_AT",
            {std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1, second - colon - 1)),
             std::string(trimmed(rest.substr(second + 1)))});
      } else {
        seen.configuration = std::string(rest);
      }
    } else if (const auto open = line.find("Can't open/parse the config file ");
               open != std::string_view::npos && !seen.configuration) {
      // 33 is the length of the phrase searched for, so what remains is the file's name.
      seen.configuration = std::string(trimmed(line.substr(open + 33)));
    } else if (line.find("DatabaseMirror or PrivateMirror") != std::string_view::npos && !seen.configuration) {
      // Drops a lead such as "ERROR:" by starting after the first colon; a line without one is
      // kept whole.
      seen.configuration = std::string(
          trimmed(line.substr(line.find(':') == std::string_view::npos ? 0 : line.find(':') + 1)));
    }
    if (seen.host.empty() && (line.starts_with("Trying to retrieve") || line.starts_with("Giving up on") ||
                              line.find("Can't download") != std::string_view::npos))
      seen.host = hostIn(line);
    // Each error replaces the one before, so the last is left. By contrast, host keeps the first
    // one found.
    if (line.starts_with("ERROR:")) seen.lastError = std::string(line);
  }
  return seen;
}

// The switch has no default, so a compiler can warn when a new Reason lacks a case; the return
// after it covers values outside the enum.
const char* reasonKey(Reason reason) {
  switch (reason) {
    case Reason::None: return "UPDATE_REASON_NONE";
    case Reason::Stopped: return "UPDATE_CANCELLED";
    case Reason::CouldNotStart: return "UPDATE_REASON_COULD_NOT_START";
    case Reason::NoNetwork: return "UPDATE_REASON_NO_NETWORK";
    case Reason::NameNotResolved: return "UPDATE_REASON_NAME_NOT_RESOLVED";
    case Reason::CoolDown: return "UPDATE_REASON_COOL_DOWN";
    case Reason::Forbidden: return "UPDATE_REASON_FORBIDDEN";
    case Reason::ProxyRefused: return "UPDATE_REASON_PROXY";
    case Reason::DiskFull: return "UPDATE_REASON_DISK_FULL";
    case Reason::DatabaseFolder: return "UPDATE_REASON_DATABASE_FOLDER";
    case Reason::Configuration: return "UPDATE_REASON_CONFIGURATION";
    case Reason::BadDownload: return "UPDATE_REASON_BAD_DOWNLOAD";
    case Reason::MirrorsBehind: return "UPDATE_REASON_MIRRORS_BEHIND";
    case Reason::Crashed: return "UPDATE_REASON_CRASHED";
    case Reason::Other: return "UPDATE_REASON_OTHER";
  }
  return "UPDATE_REASON_OTHER";
}

// consoleText() returns before asking for None or Stopped, so their cases are here to keep the
// switch complete.
const char* adviceKey(Reason reason) {
  switch (reason) {
    case Reason::NoNetwork: return "UPDATE_ADVICE_NO_NETWORK";
    case Reason::NameNotResolved: return "UPDATE_ADVICE_NAME_NOT_RESOLVED";
    case Reason::CoolDown: return "UPDATE_ADVICE_COOL_DOWN";
    case Reason::Forbidden: return "UPDATE_ADVICE_FORBIDDEN";
    case Reason::ProxyRefused: return "UPDATE_ADVICE_PROXY";
    case Reason::DiskFull: return "UPDATE_ADVICE_DISK_FULL";
    case Reason::DatabaseFolder: return "UPDATE_ADVICE_DATABASE_FOLDER";
    case Reason::Configuration: return "UPDATE_ADVICE_CONFIGURATION";
    case Reason::BadDownload: return "UPDATE_ADVICE_BAD_DOWNLOAD";
    case Reason::MirrorsBehind: return "UPDATE_ADVICE_MIRRORS_BEHIND";
    case Reason::CouldNotStart: return "UPDATE_ADVICE_COULD_NOT_START";
    case Reason::Crashed: return "UPDATE_ADVICE_CRASHED";
    case Reason::Other: return "UPDATE_ADVICE_OTHER";
    case Reason::None:
    case Reason::Stopped: return "";
  }
  return "";
}

}  // namespace

FreshclamOutcome FreshclamOutcome::read(const process::ExitStatus& status, const std::vector<std::string>& lines) {
  FreshclamOutcome outcome;
  outcome.code_ = status.code;
  const Seen seen = look(lines);
  // Stored ahead of the early returns, so even a stopped or successful run keeps its last error
  // line.
  outcome.freshclamSaid_ = seen.lastError;
  // Comes before the signal test: a run that was asked to stop and also ended by a signal is a
  // stop, not a crash.
  if (status.stopRequested) {
    outcome.reason_ = Reason::Stopped;
    return outcome;
  }
  if (status.signaled()) {
    outcome.reason_ = Reason::Crashed;
    outcome.detail_ = std::to_string(status.code);
    return outcome;
  }
  if (status.code == KVUpdater::kCouldNotStart) {
    outcome.reason_ = Reason::CouldNotStart;
    return outcome;
  }
  // A mirror's cool-down can end a run that exits 0 having fetched nothing.
  if ((status.code == 0 || status.code == 1) && !seen.coolDownUntil) {
    // Clues other than a cool-down do not spoil a clean exit, so a failed connection followed by
    // exit 0 is still a success.
    outcome.reason_ = Reason::None;
    // 1 means updated when freshclam is run with "--on-update-execute=EXIT_1".
    outcome.upToDate_ = status.code == 0;
    return outcome;
  }
  // What it printed names the cause more precisely than the code.
  if (seen.coolDownUntil) {
    outcome.reason_ = Reason::CoolDown;
    outcome.detail_ = *seen.coolDownUntil;
  } else if (seen.forbidden) {
    outcome.reason_ = Reason::Forbidden;
  } else if (seen.proxy) {
    // Ranked above the two network clues, since a proxy failure can also print "connection
    // refused", and the proxy is then the more useful thing to name.
    outcome.reason_ = Reason::ProxyRefused;
  } else if (seen.configuration) {
    outcome.reason_ = Reason::Configuration;
    outcome.detail_ = *seen.configuration;
  } else if (seen.diskFull) {
    outcome.reason_ = Reason::DiskFull;
  } else if (seen.nameNotResolved) {
    outcome.reason_ = Reason::NameNotResolved;
    // May be empty when no line named a host; consoleText() allows for that.
    outcome.detail_ = seen.host;
  } else if (seen.noConnection) {
    outcome.reason_ = Reason::NoNetwork;
    outcome.detail_ = seen.host;
  } else {
    outcome.reason_ = reasonOfCode(status.code);
    // No configuration message was recognised on this path, so the last error line stands in for
    // it.
    if (outcome.reason_ == Reason::Configuration) outcome.detail_ = seen.lastError;
    if (outcome.reason_ == Reason::Other) outcome.detail_ = std::to_string(status.code);
  }
  return outcome;
}

std::string FreshclamOutcome::reasonText() const { return strings::text(reasonKey(reason_)); }

std::string FreshclamOutcome::statusText() const {
  if (reason_ == Reason::None) return strings::text(upToDate_ ? "UPDATE_ALREADY" : "UPDATE_COMPLETE");
  if (reason_ == Reason::Stopped) return strings::text("UPDATE_CANCELLED");
  return strings::format("UPDATE_FAILED", {reasonText()});
}

std::string FreshclamOutcome::consoleText() const {
  if (reason_ == Reason::None || reason_ == Reason::Stopped) return statusText() + "\n";
  std::string text = statusText() + "\n";
  const char* advice = adviceKey(reason_);
  if (*advice != '\0') {
    // A host is named after the words "the update server".
    const bool host = reason_ == Reason::NoNetwork || reason_ == Reason::NameNotResolved;
    // The space travels with the host: "database.clamav.net" is filled in as "
    // database.clamav.net", and without a host the sentence closes up with no stray gap.
    const std::string filled = host ? (detail_.empty() ? std::string() : " " + detail_) : detail_;
    const std::string said = strings::format(advice, {filled});
    if (!said.empty()) text += said + "\n";
  }
  if (!freshclamSaid_.empty()) text += strings::format("UPDATE_FRESHCLAM_SAID", {freshclamSaid_}) + "\n";
  return text;
}

}  // namespace korvane::core
