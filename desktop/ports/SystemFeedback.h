#pragma once
// The small ways a program gets the user's attention.
namespace korvane::desktop {

class SystemFeedback {
 public:
  virtual ~SystemFeedback() = default;
  virtual void beep() = 0;              // the system alert sound
  virtual void requestAttention() = 0;  // flash the task-bar entry once
  // The desktop's "scan complete" sound; false when none could be played
  // (no sound server, no sound theme), which is not an error.
  virtual bool playCompletionSound() = 0;
};

}  // namespace korvane::desktop
