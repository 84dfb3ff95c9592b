#pragma once
// The progress bar of scans and updates.
namespace korvane::app {

struct ProgressState {
  double minimum = 0;
  double maximum = 100;
  double value = 0;
  bool indeterminate = false;
  bool animating = false;

  bool operator==(const ProgressState&) const = default;
};

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void setProgress(const ProgressState& state) = 0;
  // The application icon back to the standard one (a scan may draw over it).
  virtual void restoreApplicationIcon() {}
};

}  // namespace korvane::app
