#pragma once
// What the tray icon shows, one picture at a time: the default image, the
// watching image (plain or with the detection alert) or one of the nine
// animation frames. The tray icon implements it; StatusPresenter decides.
#include <string>
#include <vector>

#include "monitor/logic/status/StatusView.h"

namespace korvane::monitor {

struct TrayPicture {
  enum class Kind { Default, Watching, WatchingWithAlert, Frame };
  static constexpr int kFrameCount = 9;

  Kind kind = Kind::Default;
  int frame = 0;  // 0..8 for Frame

  static TrayPicture of(Kind kind) { return {kind, 0}; }
  static TrayPicture animationFrame(int frame) { return {Kind::Frame, frame}; }
  bool operator==(const TrayPicture&) const = default;
};

class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void showPicture(const TrayPicture& picture) = 0;
  // What the monitor does now, for the tool tip.
  virtual void setActivity(Animation activity) = 0;
  virtual void setWatchedFolders(const std::vector<std::string>& titles) = 0;
  // Shown after what the monitor does, in the tool tip.
  virtual void setDefinitionsNote(const std::string& note) { (void)note; }
  virtual void stateChanged() = 0;
};

}  // namespace korvane::monitor
