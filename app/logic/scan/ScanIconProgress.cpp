/*
 * Turns a count of scanned files into a whole percentage and hands it to the icon only when it
 * exceeds the last one drawn. Drawing stays off until begin has switched it on.
 */
#include "app/logic/scan/ScanIconProgress.h"

#include <cmath>

namespace korvane::app {

void ScanIconProgress::begin(bool enabled) {
  enabled_ = enabled;
  total_ = kTotalBeforeCount;
  dockScanCount_ = 0;
}

int ScanIconProgress::percentOf(std::uint64_t count, double total) {
  if (count == 0) return 0;
  // The negated test also sends a NaN total to the full bar.
  if (!(total > 0)) return 100;
  const double percent = std::floor(static_cast<double>(count) / total * 100.0);
  return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

void ScanIconProgress::showCount(std::uint64_t count) {
  if (!enabled_ || icon_ == nullptr) return;
  const int percent = percentOf(count, total_);
  if (percent <= dockScanCount_) return;
  icon_->showScanProgress(percent);
  icon_->setProgress(percent / 100.0);
  dockScanCount_ = percent;
}

void ScanIconProgress::end() {
  if (icon_ == nullptr) return;
  icon_->showStandardIcon();
  icon_->setProgress(std::nullopt);
}

}  // namespace korvane::app
