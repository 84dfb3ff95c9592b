#pragma once
// The monitor in the panel: a tray icon (StatusNotifierItem where the desktop
// has one, XEmbed otherwise) showing the picture StatusPresenter chooses, in
// an ink that reads on the panel, and the status menu built from the
// monitor's table, its "ACTION" submenu a copy of the infected-items
// window's context menu. It draws and forwards; the rules are the logic's.
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/logic/status/TrayPresence.h"
#include "monitor/logic/status/TrayView.h"
#include "monitor/qt/CommandMenu.h"
#include "monitor/qt/TrayArt.h"

class QMenu;

namespace korvane::monitor {

class SentryTrayIcon final : public QObject, public TrayView {
  Q_OBJECT
 public:
  using FolderOpener = std::function<void(const std::string& folder)>;

  SentryTrayIcon(CommandHandler commands, FolderOpener openFolder, QObject* parent = nullptr);
  ~SentryTrayIcon() override;

  void show();
  // Whether the icon can show in a tray now, or only after a restart.
  static TrayKind trayKind();
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon& icon() { return icon_; }
  const TrayPicture& picture() const { return picture_; }
  QColor ink() const;
  const TrayArt& art() const { return art_; }

  void showPicture(const TrayPicture& picture) override;
  void setActivity(Animation activity) override;
  void setDefinitionsNote(const std::string& note) override;
  void setWatchedFolders(const std::vector<std::string>& titles) override;
  void stateChanged() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshToolTip();

  CommandHandler commands_;
  FolderOpener openFolder_;
  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  QMenu* foldersMenu_ = nullptr;
  CommandMenu* statusItems_ = nullptr;
  CommandMenu* actionItems_ = nullptr;
  TrayArt art_;
  TrayPicture picture_;
  bool watchingShown_ = false;  // the last still picture was a watching one
  bool alertShown_ = false;     // ...with the alert of a detection
  Animation activity_ = Animation::None;
  std::string definitionsNote_;
};

}  // namespace korvane::monitor
