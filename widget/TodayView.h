#pragma once
// What the status panel's controller needs from a screen. The Qt panel
// implements it; so does the text form of --print and --json.
#include <string>

namespace korvane::widget {

class TodayView {
 public:
  virtual ~TodayView() = default;

  virtual void setLatestUpdateText(const std::string& text) = 0;
  virtual void setLatestScheduleText(const std::string& text) = 0;
  virtual void setLatestScanText(const std::string& text) = 0;
  // Red when the monitor lines report malware, else the latest-update row's colour.
  virtual void setLatestScanRed(bool red) = 0;

  // Heights the row labels need at their current width, with unbounded height.
  virtual double latestScheduleTextHeight() const = 0;
  virtual double latestScanTextHeight() const = 0;

  virtual void setPreScheduledScanSpace(double points) = 0;
  virtual void setScheduledScanHeight(double points) = 0;
  virtual void setSentryScanHeight(double points) = 0;

  // The scheduled scan's log button and the dividing line below its row: taken
  // away when no scan is scheduled; brought back (with the space above the row)
  // when one is, since a panel outlives a change of the schedule.
  virtual void removeScheduledScanParts() = 0;
  virtual void restoreScheduledScanParts() = 0;

  virtual void beep() = 0;
};

}  // namespace korvane::widget
