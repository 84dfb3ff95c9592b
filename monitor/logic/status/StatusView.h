#pragma once
// The monitor's face in the panel: its status image, the animation while a
// scan or an update runs, and the menu that lists the watched folders. The
// tray icon implements it; tests script it.
#include <string>
#include <vector>

namespace korvane::monitor {

enum class StatusImage { Default, Watching };
enum class Animation { None, Scanning, Updating };

class StatusView {
 public:
  virtual ~StatusView() = default;
  virtual void showImage(StatusImage image) = 0;
  virtual void setAnimation(Animation animation) = 0;
  virtual void setWatchedFolders(const std::vector<std::string>& titles) = 0;
  // The state the menus are enabled from has changed.
  virtual void stateChanged() = 0;
};

}  // namespace korvane::monitor
