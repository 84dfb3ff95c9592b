#pragma once
// Which picture the tray shows when, and the animation: the monitor's rules
// for its status item, without Qt.
//
// The watching image is "watching", or "watchingWithAlert" from a detection
// until the list is cleared. A scan animates forwards from frame 0 every
// 0.125 s and stops only when a whole cycle has ended and the core no longer
// scans, then shows the watching image; so even a short scan shows a whole
// cycle. An update animates backwards from frame 8 until it ends, and ends at
// once, as does a scan that crashed. One animation at a time.
#include <chrono>
#include <functional>

#include "monitor/logic/status/StatusView.h"
#include "monitor/logic/status/TrayView.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class StatusPresenter final : public StatusView {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{125};

  // scanning: whether the core still scans (asked at the end of each cycle).
  StatusPresenter(RunLoop& loop, TrayView& tray, std::function<bool()> scanning);
  ~StatusPresenter() override;
  StatusPresenter(const StatusPresenter&) = delete;
  StatusPresenter& operator=(const StatusPresenter&) = delete;

  void showImage(StatusImage image) override;
  void setAnimation(Animation animation) override;
  void stopAnimation() override;
  void setAlert(bool alert) override;
  void setWatchedFolders(const std::vector<std::string>& titles) override { tray_.setWatchedFolders(titles); }
  void stateChanged() override { tray_.stateChanged(); }
  void setDefinitionsNote(const std::string& note) override { tray_.setDefinitionsNote(note); }

  // The animation timer's steps.
  void forwardAnimation();
  void reverseAnimation();

  const TrayPicture& shown() const { return shown_; }
  Animation running() const { return running_; }
  int currentFrame() const { return currentFrame_; }

 private:
  TrayPicture watchingImage() const;
  void show(const TrayPicture& picture);
  void startTimer(Animation animation, int firstFrame);
  void cancelTimer();

  RunLoop& loop_;
  TrayView& tray_;
  std::function<bool()> scanning_;
  bool alert_ = false;
  TrayPicture shown_ = TrayPicture::of(TrayPicture::Kind::Default);
  Animation running_ = Animation::None;
  int currentFrame_ = 0;
  RunLoop::TimerId timer_ = 0;
};

}  // namespace korvane::monitor
