#pragma once
// The application's icon as docks and task bars show it: the image (the caller
// draws progress into it), a count badge and a progress bar.
#include <cstdint>
#include <optional>

class QImage;

namespace korvane::desktop {

class ApplicationIcon {
 public:
  virtual ~ApplicationIcon() = default;
  virtual void setIconImage(const QImage& image) = 0;
  virtual void setBadgeCount(std::optional<std::int64_t> count) = 0;  // none hides the badge
  virtual void setProgress(std::optional<double> fraction) = 0;       // 0..1; none hides the bar
};

}  // namespace korvane::desktop
