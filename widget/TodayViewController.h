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
class UserDefaults;
}  // namespace korvane::prefs

namespace korvane::widget {

class DateFormatter;
class TodayView;

enum class UpdateResult { NewData, NoData, Failed };
enum class LogButton { Update, ScheduledScan, SentryScan, Other };

class TodayViewController {
 public:
  // Hands a file to the user's default application and calls done once,
  // later and on the caller's thread, with whether that was accepted.
  using Opener = std::function<void(const std::string& path, std::function<void(bool opened)> done)>;

  TodayViewController(TodayView& view, LogLocations locations, std::shared_ptr<prefs::DomainStore> store,
                      Opener openInDefaultApplication);
  TodayViewController(const TodayViewController&) = delete;
  TodayViewController& operator=(const TodayViewController&) = delete;

  // Re-reads everything and fills the rows; always completes, with NewData.
  void widgetPerformUpdateWithCompletionHandler(const std::function<void(UpdateResult)>& completionHandler);

  // Opens the log of the pressed button; beeps and logs when it is missing or
  // when the opener refuses it (which may be said after this returns, while
  // the controller lives).
  void openLogFile(LogButton sender);

  // The path the button opens (empty for any other sender).
  std::string logPathFor(LogButton sender) const;

 private:
  void fillRows();
  std::string dateText(const std::optional<plist::Value>& value, const DateFormatter& formatter) const;
  // The schedule row: the latest result that looked at the files, and how the latest run ended.
  std::string scheduleText(const prefs::UserDefaults& shared, const DateFormatter& formatter) const;

  TodayView& view_;
  LogLocations locations_;
  std::shared_ptr<prefs::DomainStore> store_;
  Opener open_;
  // Verdicts that arrive after the controller is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::widget
