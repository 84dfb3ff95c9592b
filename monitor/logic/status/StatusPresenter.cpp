/*
 * Picks the tray's picture and steps the animations with a single repeating timer. setAnimation()
 * starts it, each tick shows one frame, and an animation that ends gives way to the watching
 * image, chosen by alert_. Pictures reach the tray through show(), which keeps shown_ in step.
 */
#include "monitor/logic/status/StatusPresenter.h"

namespace korvane::monitor {

StatusPresenter::StatusPresenter(RunLoop& loop, TrayView& tray, std::function<bool()> scanning)
    : loop_(loop), tray_(tray), scanning_(std::move(scanning)) {}

StatusPresenter::~StatusPresenter() { cancelTimer(); }

TrayPicture StatusPresenter::watchingImage() const {
  return TrayPicture::of(alert_ ? TrayPicture::Kind::WatchingWithAlert : TrayPicture::Kind::Watching);
}

void StatusPresenter::show(const TrayPicture& picture) {
  shown_ = picture;
  tray_.showPicture(picture);
}

void StatusPresenter::showImage(StatusImage image) {
  show(image == StatusImage::Default ? TrayPicture::of(TrayPicture::Kind::Default) : watchingImage());
}

// During an animation this picture lasts only until the next tick; the stored flag then decides
// the image shown at the end.
void StatusPresenter::setAlert(bool alert) {
  alert_ = alert;
  show(watchingImage());
}

void StatusPresenter::setAnimation(Animation animation) {
  switch (animation) {
    case Animation::Scanning: startTimer(Animation::Scanning, 0); break;
    case Animation::Updating: startTimer(Animation::Updating, TrayPicture::kFrameCount - 1); break;
    case Animation::None:
      // A scan's animation ends itself at the end of its cycle.
      if (running_ == Animation::Updating) stopAnimation();
      break;
  }
  tray_.setActivity(animation);
}

void StatusPresenter::stopAnimation() {
  // Read before cancelTimer(), which resets running_.
  const bool wasRunning = running_ != Animation::None;
  cancelTimer();
  if (wasRunning) show(watchingImage());
  tray_.setActivity(Animation::None);
}

void StatusPresenter::startTimer(Animation animation, int firstFrame) {
  // Replaces any running animation, so a scan started again goes back to frame 0.
  cancelTimer();
  running_ = animation;
  currentFrame_ = firstFrame;
  timer_ = loop_.startRepeatingTimer(kFrameInterval, [this, animation] {
    if (animation == Animation::Scanning)
      forwardAnimation();
    else
      reverseAnimation();
  });
}

void StatusPresenter::cancelTimer() {
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = 0;
  running_ = Animation::None;
}

void StatusPresenter::forwardAnimation() {
  show(TrayPicture::animationFrame(currentFrame_));
  // Nine frames of 125 ms make a cycle of 1.125 s; the core is asked only after frame 8.
  if (++currentFrame_ < TrayPicture::kFrameCount) return;
  currentFrame_ = 0;
  if (scanning_ && scanning_()) return;
  cancelTimer();
  show(watchingImage());
}

void StatusPresenter::reverseAnimation() {
  show(TrayPicture::animationFrame(currentFrame_));
  // Frame 0 is followed by frame 8.
  if (--currentFrame_ < 0) currentFrame_ = TrayPicture::kFrameCount - 1;
}

}  // namespace korvane::monitor
