#pragma once
// The monitor's face in the panel as its collaborators speak to it: the
// status image, the animation while a scan or an update runs, the alert left
// by a detection, and the menu that lists the watched folders. StatusPresenter
// implements it over the tray icon; tests script it.
#include <string>
#include <vector>

namespace korvane::monitor {

enum class StatusImage { Default, Watching };
enum class Animation { None, Scanning, Updating };

class StatusView {
 public:
  virtual ~StatusView() = default;
  virtual void showImage(StatusImage image) = 0;
  // None ends an update's animation at once; a scan's finishes its cycle first.
  virtual void setAnimation(Animation animation) = 0;
  // Ends any animation at once (a scan that crashed).
  virtual void stopAnimation() = 0;
  // From a detection until the list is cleared, the watching image is the alert image.
  virtual void setAlert(bool alert) = 0;
  virtual void setWatchedFolders(const std::vector<std::string>& titles) = 0;
  // What the engine's definitions are worth ("Definitions: local only"; "" when current).
  virtual void setDefinitionsNote(const std::string& note) { (void)note; }
  // The state the menus are enabled from has changed.
  virtual void stateChanged() = 0;
};

}  // namespace korvane::monitor
