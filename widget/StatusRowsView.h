/*
 * Stores the texts and flags the controller sets, to be read through rows() after an update.
 */
#pragma once
// A view without a screen: it keeps what the controller shows as StatusRows.
#include "widget/StatusRows.h"
#include "widget/TodayView.h"

namespace korvane::widget {

class StatusRowsView : public TodayView {
 public:
  const StatusRows& rows() const { return rows_; }
  int beeps() const { return beeps_; }

  void setLatestUpdateText(const std::string& text) override { rows_.defs = text; }
  void setLatestScheduleText(const std::string& text) override { rows_.schedule = text; }
  void setLatestScanText(const std::string& text) override { rows_.monitor = text; }
  void setLatestScanRed(bool red) override { rows_.malware = red; }
  // The controller pads this 0 to 14 and hands it to a height setter that ignores it.
  double latestScheduleTextHeight() const override { return 0; }
  double latestScanTextHeight() const override { return 0; }
  void setPreScheduledScanSpace(double) override {}
  void setScheduledScanHeight(double) override {}
  void setSentryScanHeight(double) override {}
  // Makes the row absent, so the text of an earlier schedule does not linger.
  void removeScheduledScanParts() override { rows_.schedule.reset(); }
  // Nothing to restore: the controller sets the schedule text next.
  void restoreScheduledScanParts() override {}
  void beep() override { ++beeps_; }

 private:
  StatusRows rows_;
  int beeps_ = 0;
};

}  // namespace korvane::widget
