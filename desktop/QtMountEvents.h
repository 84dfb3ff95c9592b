#pragma once
// The mount-events port on Qt's event loop, through MountNotifier.
#include <memory>

#include "desktop/ports/MountEvents.h"

namespace korvane::desktop {

class MountNotifier;

class QtMountEvents final : public MountEvents {
 public:
  explicit QtMountEvents(std::string mountInfoPath = "/proc/self/mountinfo");
  ~QtMountEvents() override;

  bool subscribe(Handler handler) override;
  void unsubscribe() override;

 private:
  std::string mountInfoPath_;
  std::unique_ptr<MountNotifier> notifier_;
};

}  // namespace korvane::desktop
