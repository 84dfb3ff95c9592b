#pragma once
// The monitor in the panel: a tray icon (StatusNotifierItem where the desktop
// has one, XEmbed otherwise) with its status image and a menu. It draws and
// forwards; what is enabled when comes from the monitor's state.
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/logic/status/StatusView.h"

class QAction;
class QMenu;

namespace korvane::monitor {

struct SentryState;

class SentryTrayIcon final : public QObject, public StatusView {
  Q_OBJECT
 public:
  struct Commands {
    std::function<void()> startWatching, stopWatching, restartWatching, updateDefs, abortScans, addRemoveFolders,
        launchKorvane, quit;
    std::function<void(const std::string& folder)> openFolder;
    std::function<bool()> scanning, updating;
  };

  // Menus are enabled from state, which the monitor's delegate owns; until
  // follow() names it, the icon is starting up.
  explicit SentryTrayIcon(Commands commands, QObject* parent = nullptr);
  ~SentryTrayIcon() override;

  void follow(const SentryState& state);

  void show();
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon& icon() { return icon_; }

  void showImage(StatusImage image) override;
  void setAnimation(Animation animation) override;
  void setWatchedFolders(const std::vector<std::string>& titles) override;
  void stateChanged() override;

 private:
  QAction* addCommand(const char* objectName, const char* key, const std::function<void()>& run);
  void refreshToolTip();

  std::unique_ptr<SentryState> startingUp_;
  const SentryState* state_;
  Commands commands_;
  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  QMenu* foldersMenu_ = nullptr;
  QAction* start_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* restart_ = nullptr;
  QAction* update_ = nullptr;
  QAction* abort_ = nullptr;
  QAction* addRemove_ = nullptr;
  QAction* korvane_ = nullptr;
  QAction* quit_ = nullptr;
  StatusImage image_ = StatusImage::Default;
  Animation animation_ = Animation::None;
};

}  // namespace korvane::monitor
