#pragma once
// Mount and unmount events on the Qt event loop: fs::MountWatcher's descriptor
// under a QSocketNotifier (the kernel flags a changed mount table as an
// exceptional condition, POLLPRI), so nothing is polled on a timer. New and
// gone volumes are described on a worker (a dead network mount must not freeze
// the program) and handed over on the event loop in the table's order.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fs/MountDescriber.h"
#include "platform/fs/MountWatcher.h"

class QSocketNotifier;

namespace korvane::desktop {

class QtRunLoop;

class MountNotifier final : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<fs::MountEvent>& events)>;

  // Starts at once; events of hidden mounts (see fs::MountTable::isHidden) are
  // left out unless includeHidden. A volume that has not answered within
  // answerWithin comes without sizes (fs::Volume::unanswered).
  explicit MountNotifier(Handler handler, bool includeHidden = false,
                         std::string mountInfoPath = "/proc/self/mountinfo",
                         std::chrono::milliseconds answerWithin = fs::MountDescriber::kAnswerWithin,
                         QObject* parent = nullptr);
  ~MountNotifier() override;

  // False when the mount table could not be opened (said in the system log).
  bool isWatching() const;

 private:
  void onChanged();

  Handler handler_;
  bool includeHidden_;
  std::unique_ptr<fs::MountWatcher> watcher_;
  // The loop outlives the describer, whose last answer it may still be given.
  std::unique_ptr<QtRunLoop> loop_;
  std::unique_ptr<fs::MountDescriber> describer_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvane::desktop
