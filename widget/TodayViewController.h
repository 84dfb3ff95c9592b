#pragma once
// The status panel's logic: fills the three rows from the shared preferences
// and the monitor's scan log, and opens the three logs. It writes nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"
#include "widget/LogLocations.h"

namespace korvane::prefs {
class DomainStore;
}

namespace korvane::widget {

class DateFormatter;
class TodayView;

enum class UpdateResult { NewData, NoData, Failed };
enum class LogButton { Update, ScheduledScan, SentryScan, Other };

class TodayViewController {
 public:
  // Opens a file in the user's default application for it; false when that
  // cannot be started.
  using Opener = std::function<bool(const std::string& path)>;

  TodayViewController(TodayView& view, LogLocations locations, std::shared_ptr<prefs::DomainStore> store,
                      Opener openInDefaultApplication);

  // Re-reads everything and fills the rows; always completes, with NewData.
  void widgetPerformUpdateWithCompletionHandler(const std::function<void(UpdateResult)>& completionHandler);

  // Opens the log of the pressed button; beeps and logs when it is missing or
  // cannot be opened.
  void openLogFile(LogButton sender);

  // The path the button opens (empty for any other sender).
  std::string logPathFor(LogButton sender) const;

 private:
  void fillRows();
  std::string dateText(const std::optional<plist::Value>& value, const DateFormatter& formatter) const;

  TodayView& view_;
  LogLocations locations_;
  std::shared_ptr<prefs::DomainStore> store_;
  Opener open_;
};

}  // namespace korvane::widget
