#pragma once
// The application icon during a scan: the standard icon with a progress bar,
// redrawn only when the whole percentage grows, so a scan draws it at most
// 100 times however many files it scans. Until the file count answers, the
// percentage is measured against 100 files.
#include <cstdint>

#include "desktop/ports/ApplicationIcon.h"

namespace korvane::app {

class ScanIconProgress {
 public:
  static constexpr double kTotalBeforeCount = 100.0;

  // icon may be null (no icon to draw on).
  explicit ScanIconProgress(desktop::ApplicationIcon* icon) : icon_(icon) {}

  // A new scan: nothing drawn yet, the total back to 100. enabled: the
  // preference "UpdateDockIcon" as it was when the scan started.
  void begin(bool enabled);
  void setTotal(double total) { total_ = total; }
  double total() const { return total_; }
  // updateDockTileWithCountOfFilesScannedSoFar.
  void showCount(std::uint64_t count);
  // The standard icon again, and no launcher progress.
  void end();

  int drawnPercent() const { return dockScanCount_; }

  // floor(count / total x 100), within 0..100 (a total of 0 or fewer files
  // than scanned shows a full bar).
  static int percentOf(std::uint64_t count, double total);

 private:
  desktop::ApplicationIcon* icon_;
  bool enabled_ = false;
  double total_ = kTotalBeforeCount;
  int dockScanCount_ = 0;
};

}  // namespace korvane::app
