#pragma once
// SystemFeedback with Qt and libcanberra: QApplication::beep, QApplication::alert
// on the program's visible top-level windows, and the freedesktop sound-theme
// event "complete" played through libcanberra (PulseAudio, PipeWire or ALSA).
#include "desktop/ports/SystemFeedback.h"

struct ca_context;

namespace korvane::desktop {

class QtSystemFeedback final : public SystemFeedback {
 public:
  QtSystemFeedback();
  ~QtSystemFeedback() override;
  QtSystemFeedback(const QtSystemFeedback&) = delete;
  QtSystemFeedback& operator=(const QtSystemFeedback&) = delete;

  void beep() override;
  void requestAttention() override;
  bool playCompletionSound() override;

 private:
  ca_context* sound_ = nullptr;
};

}  // namespace korvane::desktop
