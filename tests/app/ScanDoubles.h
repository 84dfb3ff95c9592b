#pragma once
// Doubles for the scan's desktop: an application icon that records what it
// was asked to show.
#include <optional>
#include <vector>

#include "desktop/ports/ApplicationIcon.h"

namespace korvane::test {

class RecordingIcon final : public desktop::ApplicationIcon {
 public:
  bool canShowBadge() const override { return badges; }
  void showScanProgress(int percent) override { drawn.push_back(percent); }
  void showStandardIcon() override { ++standard; }
  void setBadgeCount(std::optional<std::int64_t> count) override {
    badge = count;
    ++badgeUpdates;
  }
  void setProgress(std::optional<double> fraction) override { progress = fraction; }

  bool badges = true;
  std::vector<int> drawn;
  int standard = 0;
  std::optional<std::int64_t> badge;
  int badgeUpdates = 0;
  std::optional<double> progress;
};

}  // namespace korvane::test
