/*
 * Turns stored preferences and the monitor's log into row texts, and button presses into files to
 * open. An update runs through fillRows(), which reads the preferences afresh, formats each row
 * and pushes it to view_, setting a text before measuring its height. openLogFile() resolves the
 * path through logPathFor(), checks it and passes it to open_, whose verdict may come later. Both
 * entry points catch standard exceptions and log them.
 */
#include "widget/TodayViewController.h"

#include "platform/base/ScanOutcome.h"
#include "platform/base/DetectionLine.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/prefs/UserDefaults.h"
#include "widget/DateFormatter.h"
#include "widget/FileReader.h"
#include "widget/RecentPathLines.h"
#include "widget/TodayView.h"

#include <cmath>
#include <exception>
#include <string_view>

namespace korvane::widget {
namespace {

// A row is as tall as its label needs, with 14 points of margin, in whole points.
double paddedHeight(double textHeight) { return std::ceil(static_cast<float>(textHeight + 14.0)); }

// Red only for a line in the engine's detection form: a clean file whose name
// holds "FOUND" ("/x/LOST+FOUND.txt: OK") reports no malware.
bool holdsDetection(std::string_view lines) {
  // Takes one line per turn: for "a\nb\n" the break is at 1, so two bytes go and "b\n" remains. A
  // last line without a break is tested too, then ends the loop.
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    if (detection::split(lines.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

TodayViewController::TodayViewController(TodayView& view, LogLocations locations,
                                         std::shared_ptr<prefs::DomainStore> store, Opener openInDefaultApplication)
    : view_(view),
      locations_(std::move(locations)),
      store_(std::move(store)),
      open_(std::move(openInDefaultApplication)) {}

// A missing value and one that is not a date both give the "NEVER" text.
std::string TodayViewController::dateText(const std::optional<plist::Value>& value,
                                          const DateFormatter& formatter) const {
  if (value) {
    if (const auto* date = value->get<plist::Date>()) return formatter.format(*date);
  }
  return strings::text("NEVER");
}

std::string TodayViewController::scheduleText(const prefs::UserDefaults& shared, const DateFormatter& formatter) const {
  // The runner's outcome of its latest run; the two result keys belong to the
  // latest run that looked at the files, which may be older.
  std::optional<outcome::Verdict> latest;
  if (const auto stored = shared.object(keys::kScheduledScanOutcome); stored && stored->string()) {
    latest = outcome::verdictNamed(*stored->string());
  }
  const auto unscanned = shared.object(keys::kScheduledScanUnscannedItems);
  const long long count = unscanned ? static_cast<long long>(unscanned->integerValue()) : 0;

  std::string text;
  // The presence of the key tells whether a result exists at all; its value tells which one.
  if (const auto foundMalware = shared.object(keys::kDidScheduleFindMalware)) {
    const std::string ranAt = strings::format("LATEST_SCHEDULED_SCAN",
                                              {dateText(shared.object(keys::kScheduledScanLastRanAt), formatter)});
    if (foundMalware->boolValue()) {
      text = strings::format("MALWARE_FOUND", {ranAt});
    } else if (latest == outcome::Verdict::Incomplete) {
      // Returns at once, as this text already carries the count and needs no wrapping below.
      return strings::format("SCHEDULE_INCOMPLETE", {ranAt, count});
    } else {
      text = strings::format("OK", {ranAt});
    }
  } else {
    text = strings::text("SCHEDULE_NOT_RUN");
  }
  // From here the older result is wrapped in a note on the latest run. With malware found, an
  // Infected verdict and 3 unscanned items, the "MALWARE_FOUND" text goes into
  // "SCHEDULE_ALSO_UNSCANNED" with 3; with 0 items it is returned as it is.
  if (latest == outcome::Verdict::NotScanned) return strings::format("SCHEDULE_LATEST_NOT_SCANNED", {text});
  if (latest == outcome::Verdict::Crashed) return strings::format("SCHEDULE_LATEST_CRASHED", {text});
  if (latest == outcome::Verdict::Stopped) return strings::format("SCHEDULE_LATEST_STOPPED", {text});
  if (latest == outcome::Verdict::Infected && count > 0)
    return strings::format("SCHEDULE_ALSO_UNSCANNED", {text, count});
  return text;
}

void TodayViewController::widgetPerformUpdateWithCompletionHandler(
    const std::function<void(UpdateResult)>& completionHandler) {
  // If filling fails halfway, rows already set keep their new content and the others their old
  // one. The handler is called either way.
  try {
    fillRows();
  } catch (const std::exception& error) {
    systemlog::write(text::format("status update failed: %@", {error.what()}));
  }
  if (completionHandler) completionHandler(UpdateResult::NewData);
}

void TodayViewController::fillRows() {
  prefs::UserDefaults shared(identifiers::kApp, store_);
  const DateFormatter formatter(DateFormatter::userLocaleName());

  view_.setLatestUpdateText(
      strings::format("LATEST_DEFS", {dateText(shared.object(keys::kLastSuccessfulDefsUpdate), formatter)}));

  const auto days = shared.object(keys::kScheduledScanDays);
  // A missing value counts like 0: no scan is scheduled.
  if (days && days->integerValue() != 0) {
    // Composed before the view is touched, so an exception here leaves the schedule row as it was.
    const std::string schedule = scheduleText(shared, formatter);
    view_.restoreScheduledScanParts();
    view_.setLatestScheduleText(schedule);
    view_.setScheduledScanHeight(paddedHeight(view_.latestScheduleTextHeight()));
  } else {
    // Zero heights hide the space and the row; the button and dividing line are taken away
    // separately.
    view_.setPreScheduledScanSpace(0);
    view_.setScheduledScanHeight(0);
    view_.removeScheduledScanParts();
  }

  std::string lines;
  // An unreadable log is not fatal: the row is shown with no lines and is not red.
  if (auto reader = FileReader::initWithFilePath(locations_.sentryScanLog)) {
    lines = recentPathLines(*reader);
  } else {
    systemlog::write("cannot open filereader");
  }
  view_.setLatestScanText(strings::format("LATEST_SENTRY_SCAN", {lines}));
  // Tests the raw log lines, not the formatted row, whose added wording would become part of a
  // line.
  view_.setLatestScanRed(holdsDetection(lines));
  view_.setSentryScanHeight(paddedHeight(view_.latestScanTextHeight()));
}

std::string TodayViewController::logPathFor(LogButton sender) const {
  switch (sender) {
    case LogButton::Update: {
      // Read at each press, so a changed update log path applies without a restart.
      prefs::UserDefaults shared(identifiers::kApp, store_);
      return locations_.updateLog(shared.object(keys::kPathToUpdateLog));
    }
    case LogButton::ScheduledScan: return locations_.scheduledScanLog;
    case LogButton::SentryScan: return locations_.sentryScanLog;
    case LogButton::Other: break;
  }
  return {};
}

void TodayViewController::openLogFile(LogButton sender) {
  try {
    // LogButton::Other gives an empty path and so ends in the beep below.
    const std::string path = logPathFor(sender);
    // Only absolute paths: a relative one would depend on where the panel was
    // started, and one beginning with "-" would reach the opener as an option.
    if (path.empty() || path[0] != '/' || !paths::exists(path)) {
      view_.beep();
      systemlog::write(text::format("file %@ doesn't exist", {path}));
      return;
    }
    // Holds its own copy of path, because it may run after this method has returned.
    auto refused = [this, path] {
      view_.beep();
      systemlog::write(text::format("file %@ refused to open", {path}));
    };
    if (!open_) return refused();
    // The weak pointer does not keep alive_ going. Once the controller is destroyed lock() gives
    // null, and refused, which uses this, is not run.
    open_(path, [alive = std::weak_ptr<bool>(alive_), refused](bool opened) {
      if (!opened && alive.lock()) refused();
    });
  } catch (const std::exception& error) {
    view_.beep();
    systemlog::write(text::format("opening a log failed: %@", {error.what()}));
  }
}

}  // namespace korvane::widget
