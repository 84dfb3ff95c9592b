// korvane-latest --print and --json, run as a child program on a fixture home.
#include "platform/base/Identifiers.h"
#include "platform/prefs/DomainStore.h"
#include "tests/support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace korvane;
using plist::Value;

namespace {

// exitCode stays -1 when the child never started, ran past the limit or crashed; after a crash,
// out and err still hold what it wrote.
struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class KorvaneLatestCommand : public ::testing::Test {
 protected:
  KorvaneLatestCommand() { test::makeFolder(dir / "state/korvane"); }

  ChildResult run(const QStringList& arguments) {
    QProcess process;
    // Built on the caller's environment, then overridden, so that the expected dates and texts do
    // not depend on the home, locale or time zone of whoever runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir / "config"));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(dir / "state"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dir / "data"));
    environment.insert("KORVANE_SYSLOG_CAPTURE", QString::fromStdString(dir / "syslog"));
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("TZ", "UTC");
    // Neither form needs a display.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVANE_TEST_BIN_DIR "/korvane-latest"), arguments);
    ChildResult result;
    if (!process.waitForFinished(30000)) {
      process.kill();
      // Waits for the killed child to end, so that the QProcess is not destroyed while it is still
      // running.
      process.waitForFinished();
      return result;
    }
    // Qt's exitCode() means nothing after a crash, so -1 stands in and no expected code can match
    // it by chance.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
  }

  void setPrefs(const std::vector<prefs::Change>& changes) {
    ASSERT_EQ(prefs::DomainStore::atFolder(dir / "config/korvane")->commit(identifiers::kApp, changes), std::nullopt);
  }

  std::string monitorLog() const { return dir / "state/korvane/KorvaneSentry-scan.log"; }

  test::TempDir dir;
};

}  // namespace

TEST_F(KorvaneLatestCommand, JsonOnAFixtureHome) {
  // Seconds since 1970, shown in UTC: 1797762600 is Dec 20, 2026, 10:30:00 and 1797649445 is Dec
  // 19, 2026, 3:04:05.
  setPrefs({{"Last Successful Defs Update", Value(plist::Date::fromUnixSeconds(1797762600))},
            {"ScheduledScanDays", Value(3)},
            {"Did Schedule Find Malware", Value(true)},
            {"Scheduled Scan Last Ran At", Value(plist::Date::fromUnixSeconds(1797649445))}});
  // Quotes, a backslash, a tab and a byte that is not UTF-8 in file names.
  test::writeFile(monitorLog(),
                  "/home/u/\"quoted\" \\ name\t.txt: OK\n/home/u/caf\xE9.exe: Eicar FOUND\nInfected files: 1\n");

  const ChildResult result = run({"--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
  const QJsonObject object = document.object();
  EXPECT_EQ(object.size(), 4);
  // U+202F, a narrow no-break space, stands before AM; it looks like a plain space but does not
  // compare equal to one.
  EXPECT_EQ(object["defs"].toString(), QString::fromUtf8("Definitions updated: Dec 20, 2026, 10:30:00\u202F"
                                                         "AM"));
  EXPECT_EQ(object["schedule"].toString(), QString::fromUtf8("Last scheduled scan: Dec 19, 2026, 3:04:05\u202F"
                                                             "AM — malware found"));
  // The lone byte E9 comes back as U+FFFD, while the quotes, backslash and tab survive the trip
  // through JSON. The summary line "Infected files: 1" is not shown.
  EXPECT_EQ(object["monitor"].toString(),
            QString::fromUtf8(
                "Latest monitor scans:\n/home/u/\"quoted\" \\ name\t.txt: OK\n/home/u/caf\uFFFD.exe: Eicar FOUND\n"));
  EXPECT_EQ(object["malware"], QJsonValue(true));
  EXPECT_EQ(result.out.back(), '\n');
  // The first newline is also the last byte, so those inside the monitor text must have been
  // written as JSON escapes.
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
}

TEST_F(KorvaneLatestCommand, JsonSaysAScheduledRunWasIncomplete) {
  setPrefs({{"ScheduledScanDays", Value(3)},
            {"Did Schedule Find Malware", Value(false)},
            {"Scheduled Scan Last Ran At", Value(plist::Date::fromUnixSeconds(1797649445))},
            {"Scheduled Scan Outcome", Value("incomplete")},
            {"Scheduled Scan Unscanned Items", Value(4)}});
  const ChildResult result = run({"--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
  // The outcome takes the place of a plain result, and the 4 is the value of Scheduled Scan
  // Unscanned Items. Only the ending is compared, so how the row begins is left open here.
  EXPECT_TRUE(object["schedule"].toString().endsWith(
      QString::fromUtf8(" — incomplete: no malware in what was scanned, 4 items could not be scanned")))
      << result.out;
}

TEST_F(KorvaneLatestCommand, JsonScheduleIsNullWithoutAScheduledScan) {
  const ChildResult result = run({"--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Compares the raw bytes, which also fixes the order of the keys and tells a null schedule from
  // an empty string.
  EXPECT_EQ(result.out,
            "{\"defs\":\"Definitions updated: never\",\"malware\":false,\"monitor\":\"Latest monitor scans:\\n\","
            "\"schedule\":null}\n");
  // run() points KORVANE_SYSLOG_CAPTURE at this file; with no monitor log written, this one line
  // is expected in it and nothing else.
  EXPECT_EQ(test::readFile(dir / "syslog"), "cannot open filereader\n");
}

TEST_F(KorvaneLatestCommand, PrintWritesTheRowsAsText) {
  setPrefs({{"ScheduledScanDays", Value(2)}});
  test::writeFile(monitorLog(), "/a: OK\n/b: OK\n");
  const ChildResult scheduled = run({"--print"});
  ASSERT_EQ(scheduled.exitCode, 0) << scheduled.err;
  EXPECT_EQ(scheduled.out,
            "Definitions updated: never\nThe scheduled scan has not run yet\nLatest monitor scans:\n/a: OK\n/b: OK\n");

  // Only the days change, from 2 to 0: the schedule row disappears altogether, with no empty line
  // in its place.
  setPrefs({{"ScheduledScanDays", Value(0)}});
  const ChildResult unscheduled = run({"--print"});
  EXPECT_EQ(unscheduled.out, "Definitions updated: never\nLatest monitor scans:\n/a: OK\n/b: OK\n");
}

TEST_F(KorvaneLatestCommand, PrintKeepsFileNamesFromSteeringTheTerminal) {
  // An escape sequence, a bell, a carriage return, DEL and the C1 control CSI in file names.
  test::writeFile(monitorLog(),
                  "/home/u/\x1b]0;owned\x07\x1b[2J.txt: OK\n/home/u/a\rb\x7f\xC2\x9B"
                  "31m\tc: OK\n");
  const ChildResult result = run({"--print"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string r = "\xEF\xBF\xBD";
  // One U+FFFD for each control character, not for each byte: BEL and the second ESC give two in a
  // row, and so do DEL and CSI, though CSI takes two bytes (C2 9B). The tab is kept.
  EXPECT_EQ(result.out, "Definitions updated: never\nLatest monitor scans:\n/home/u/" + r + "]0;owned" + r + r +
                            "[2J.txt: OK\n/home/u/a" + r + "b" + r + r + "31m\tc: OK\n");
}

TEST_F(KorvaneLatestCommand, UnknownOrConflictingOptionsAreRefused) {
  for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"--print", "--json"}}) {
    const ChildResult result = run(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
    // Usage goes to standard error alone, so a caller that reads standard output does not take it
    // for a result.
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("Usage: korvane-latest"), std::string::npos);
  }
}
