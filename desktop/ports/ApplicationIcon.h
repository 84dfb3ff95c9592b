#pragma once
// The application's icon as docks and task bars show it: the standard image or
// the standard image with a scan progress bar drawn over it, a count badge, and
// the launcher's own progress bar. The logic decides when to redraw (once per
// whole percent); the implementation draws.
#include <cstdint>
#include <optional>

namespace korvane::desktop {

class ApplicationIcon {
 public:
  virtual ~ApplicationIcon() = default;

  // False where the desktop shows no badge for the program (canSetDockTile).
  virtual bool canShowBadge() const = 0;
  // The standard icon with a progress bar filled percent (0..100, clamped) of its width.
  virtual void showScanProgress(int percent) = 0;
  // Back to the standard icon.
  virtual void showStandardIcon() = 0;
  virtual void setBadgeCount(std::optional<std::int64_t> count) = 0;  // none hides the badge
  virtual void setProgress(std::optional<double> fraction) = 0;       // 0..1; none hides the bar
};

}  // namespace korvane::desktop
