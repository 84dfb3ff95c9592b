#pragma once
// Mount and unmount events on the Qt event loop: fs::MountWatcher's descriptor
// under a QSocketNotifier (the kernel flags a changed mount table as an
// exceptional condition, POLLPRI), so nothing is polled on a timer.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "platform/fs/MountWatcher.h"

class QSocketNotifier;

namespace korvane::desktop {

class MountNotifier final : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<fs::MountEvent>& events)>;

  // Starts at once; events of hidden mounts (see fs::MountTable::isHidden) are
  // left out unless includeHidden.
  explicit MountNotifier(Handler handler, bool includeHidden = false,
                         std::string mountInfoPath = "/proc/self/mountinfo", QObject* parent = nullptr);
  ~MountNotifier() override;

  // False when the mount table could not be opened (said in the system log).
  bool isWatching() const;

 private:
  void onChanged();

  Handler handler_;
  bool includeHidden_;
  std::unique_ptr<fs::MountWatcher> watcher_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvane::desktop
