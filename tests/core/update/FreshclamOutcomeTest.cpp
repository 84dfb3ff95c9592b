// freshclam's endings read as freshclam documents them: its exit codes (the
// manual's and its library's) and the phrases it prints, against the text the
// status line and the console show. The lines are freshclam 1.x's own.
#include "core/update/FreshclamOutcome.h"

#include "core/update/FreshclamProgress.h"
#include "core/update/KVUpdater.h"
#include "platform/base/StringTable.h"

#include <gtest/gtest.h>

namespace korvane::core {
namespace {

using Reason = FreshclamOutcome::Reason;

process::ExitStatus exited(int code) { return {process::ExitStatus::Kind::Exited, code}; }

std::string failed(const char* reasonKey) { return strings::format("UPDATE_FAILED", {strings::text(reasonKey)}); }

struct Case {
  const char* name;
  process::ExitStatus status;
  std::vector<std::string> lines;
  Reason reason;
  std::string statusLine;
  std::string detail;     // what the outcome names
  std::string inConsole;  // part of the console's text
};

const std::vector<std::string> kOffline = {
    "ClamAV update process started at Sun Jan  3 23:40:51 2027",
    "WARNING: Can't query current.cvd.clamav.net",
    "Trying to retrieve CVD header from https://database.clamav.net/daily.cvd",
    "WARNING: remote_cvdhead: Download failed (6) WARNING:  Message: Couldn't resolve host name",
    "Trying again in 5 secs...",
    "ERROR: remote_cvdhead: Download failed (6) ERROR:  Message: Couldn't resolve host name",
    "Giving up on https://database.clamav.net...",
    "ERROR: Database update process failed: HTTP GET failed",
    "ERROR: Update failed."};

TEST(FreshclamOutcome, ExitCodesAndPhrasesGiveTheTextShown) {
  process::ExitStatus stopped = exited(15);
  stopped.kind = process::ExitStatus::Kind::Signaled;
  stopped.stopRequested = true;
  process::ExitStatus killed{process::ExitStatus::Kind::Signaled, 9};
  const Case cases[] = {
      {"up to date",
       exited(0),
       {"daily.cld database is up-to-date (version: 27000)"},
       Reason::None,
       strings::text("UPDATE_ALREADY"),
       "",
       ""},
      {"updated (EXIT_1)",
       exited(1),
       {"daily.cld updated (version: 27001)"},
       Reason::None,
       strings::text("UPDATE_COMPLETE"),
       "",
       ""},
      {"offline", exited(11), kOffline, Reason::NameNotResolved, failed("UPDATE_REASON_NAME_NOT_RESOLVED"),
       "database.clamav.net", "database.clamav.net"},
      {"no route to the mirror",
       exited(11),
       {"Trying to retrieve CVD header from http://127.0.0.1:8731/daily.cvd",
        "WARNING: remote_cvdhead: Download failed (7) WARNING:  Message: Couldn't connect to server"},
       Reason::NoNetwork,
       failed("UPDATE_REASON_NO_NETWORK"),
       "127.0.0.1",
       "127.0.0.1"},
      {"connection code alone", exited(52), {}, Reason::NoNetwork, failed("UPDATE_REASON_NO_NETWORK"), "", ""},
      {"cool-down",
       exited(18),
       {"WARNING: FreshClam received error code 429 from the ClamAV Content Delivery Network (CDN).",
        "WARNING: You are on cool-down until after: 2027-01-04 11:00:00"},
       Reason::CoolDown,
       failed("UPDATE_REASON_COOL_DOWN"),
       "2027-01-04 11:00:00",
       "2027-01-04 11:00:00"},
      // A mirror's cool-down noted by an earlier run: freshclam fetches nothing and exits 0.
      {"cool-down exiting 0",
       exited(0),
       {"WARNING: You are still on cool-down until after: 2027-01-04 11:00:00"},
       Reason::CoolDown,
       failed("UPDATE_REASON_COOL_DOWN"),
       "2027-01-04 11:00:00",
       ""},
      {"blocked",
       exited(17),
       {"WARNING: FreshClam received error code 403 from the ClamAV Content Delivery Network (CDN)."},
       Reason::Forbidden,
       failed("UPDATE_REASON_FORBIDDEN"),
       "",
       "403"},
      {"proxy",
       exited(11),
       {"WARNING: remote_cvdhead: Download failed (56) WARNING:  Message: Received HTTP code 407 from proxy after "
        "CONNECT"},
       Reason::ProxyRefused,
       failed("UPDATE_REASON_PROXY"),
       "",
       "HTTPProxyServer"},
      {"disk full",
       exited(14),
       {"ERROR: Can't write to file /var/lib/clamav/tmp/x: No space left on device"},
       Reason::DiskFull,
       failed("UPDATE_REASON_DISK_FULL"),
       "",
       "No space left on device"},
      {"configuration line",
       exited(2),
       {"ERROR: Parse error at /etc/clamav/freshclam.conf:3: Unknown option BogusOption",
        "ERROR: Can't open/parse the config file /etc/clamav/freshclam.conf"},
       Reason::Configuration,
       failed("UPDATE_REASON_CONFIGURATION"),
       strings::format("UPDATE_CONFIG_AT", {"/etc/clamav/freshclam.conf", "3", "Unknown option BogusOption"}),
       "/etc/clamav/freshclam.conf, line 3"},
      {"configuration exit 9",
       exited(9),
       {"ERROR: No DatabaseMirror or PrivateMirror servers set in freshclam config file."},
       Reason::Configuration,
       failed("UPDATE_REASON_CONFIGURATION"),
       "No DatabaseMirror or PrivateMirror servers set in freshclam config file",
       "DatabaseMirror"},
      {"the manual's config error",
       exited(56),
       {},
       Reason::Configuration,
       failed("UPDATE_REASON_CONFIGURATION"),
       "",
       ""},
      {"database folder", exited(10), {}, Reason::DatabaseFolder, failed("UPDATE_REASON_DATABASE_FOLDER"), "", ""},
      {"bad download", exited(7), {}, Reason::BadDownload, failed("UPDATE_REASON_BAD_DOWNLOAD"), "", ""},
      {"mirrors behind", exited(59), {}, Reason::MirrorsBehind, failed("UPDATE_REASON_MIRRORS_BEHIND"), "", ""},
      {"stopped", stopped, kOffline, Reason::Stopped, strings::text("UPDATE_CANCELLED"), "", ""},
      {"killed by someone else", killed, {}, Reason::Crashed, failed("UPDATE_REASON_CRASHED"), "9", "signal 9"},
      {"could not start",
       exited(KVUpdater::kCouldNotStart),
       {},
       Reason::CouldNotStart,
       failed("UPDATE_REASON_COULD_NOT_START"),
       "",
       ""},
      {"unknown code",
       exited(99),
       {"ERROR: something new"},
       Reason::Other,
       failed("UPDATE_REASON_OTHER"),
       "99",
       "ERROR: something new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FreshclamOutcome outcome = FreshclamOutcome::read(c.status, c.lines);
    EXPECT_EQ(outcome.reason(), c.reason);
    ASSERT_FALSE(c.statusLine.empty()) << "the string tables are loaded";
    EXPECT_EQ(outcome.statusText(), c.statusLine);
    EXPECT_EQ(outcome.detail(), c.detail);
    const std::string console = outcome.consoleText();
    EXPECT_NE(console.find(c.inConsole), std::string::npos) << console;
    EXPECT_EQ(console.rfind(c.statusLine, 0), 0u) << console;
    // Never a bare status number where words can be said.
    EXPECT_EQ(outcome.statusText().find("status"), std::string::npos);
  }
}

TEST(FreshclamOutcome, TheConsoleKeepsFreshclamsOwnWords) {
  const FreshclamOutcome outcome = FreshclamOutcome::read(exited(11), kOffline);
  EXPECT_EQ(outcome.freshclamSaid(), "ERROR: Update failed");
  EXPECT_NE(outcome.consoleText().find(strings::format("UPDATE_FRESHCLAM_SAID", {"ERROR: Update failed"})),
            std::string::npos);
}

TEST(FreshclamProgress, ItsLinesBecomeAPhraseAndRawLinesNone) {
  struct Line {
    const char* printed;
    std::optional<std::string> phrase;
  };
  const Line lines[] = {
      {"ClamAV update process started at Sun Jan  3 23:40:51 2027", strings::text("UPDATE_PHRASE_CHECKING")},
      {"Trying to retrieve CVD header from https://database.clamav.net/daily.cvd",
       strings::text("UPDATE_PHRASE_ASKING")},
      {"Downloading daily-19876.cdiff ", strings::format("UPDATE_PHRASE_DOWNLOADING", {"daily"})},
      {"Trying again in 5 secs...", strings::text("UPDATE_PHRASE_RETRYING")},
      {"Testing database: '/tmp/x/clamav-1.tmp-x.ndb' ...", strings::text("UPDATE_PHRASE_TESTING")},
      {"x.ndb updated (version: custom database, sigs: 1)", strings::format("UPDATE_PHRASE_INSTALLED", {"x.ndb"})},
      {"daily.cld database is up-to-date (version: 27000)", strings::format("UPDATE_PHRASE_CURRENT", {"daily"})},
      {"WARNING: Invalid DNS reply. Falling back to HTTP mode.", std::nullopt},
      {"ERROR: Update failed.", std::nullopt},
  };
  for (const Line& line : lines) EXPECT_EQ(FreshclamProgress::phraseFor(line.printed), line.phrase) << line.printed;
  EXPECT_EQ(FreshclamProgress::statusLine(42.7, "downloading daily"),
            strings::format("UPDATE_PROGRESS", {42, "downloading daily"}));
  EXPECT_NE(FreshclamProgress::statusLine(42.7, "downloading daily").find("42%"), std::string::npos);
}

}  // namespace
}  // namespace korvane::core
