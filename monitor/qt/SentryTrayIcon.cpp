#include "monitor/qt/SentryTrayIcon.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "monitor/logic/SentryState.h"
#include "platform/base/StringTable.h"

namespace korvane::monitor {
namespace {

QString textOf(const char* key) { return QString::fromStdString(strings::text(key)); }

// A shield, outlined when idle, filled while watching; drawn once per state.
QIcon shield(StatusImage image, Animation animation) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(32, 4);
  path.lineTo(58, 14);
  path.cubicTo(58, 38, 48, 52, 32, 60);
  path.cubicTo(16, 52, 6, 38, 6, 14);
  path.closeSubpath();
  const QColor ink = animation == Animation::None ? QColor(0x3c, 0x8d, 0x40) : QColor(0x1e, 0x6f, 0xc8);
  painter.setPen(QPen(image == StatusImage::Default ? QColor(0x80, 0x80, 0x80) : ink, 5));
  painter.setBrush(image == StatusImage::Default ? Qt::transparent : ink);
  painter.drawPath(path);
  return QIcon(pixmap);
}

}  // namespace

SentryTrayIcon::SentryTrayIcon(Commands commands, QObject* parent)
    : QObject(parent),
      startingUp_(std::make_unique<SentryState>()),
      state_(startingUp_.get()),
      commands_(std::move(commands)),
      menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("sentryMenu"));
  menu_->setAccessibleName(textOf("SENTRY_MENU"));
  foldersMenu_ = menu_->addMenu(textOf("FOLDERS_BEING_WATCHED"));
  foldersMenu_->setObjectName(QStringLiteral("foldersBeingWatched"));
  foldersMenu_->menuAction()->setObjectName(QStringLiteral("foldersBeingWatchedItem"));
  foldersMenu_->setAccessibleName(textOf("FOLDERS_BEING_WATCHED"));
  start_ = addCommand("startWatching", "START_WATCHING", commands_.startWatching);
  stop_ = addCommand("stopWatching", "STOP_WATCHING", commands_.stopWatching);
  restart_ = addCommand("restartWatching", "RESTART_WATCHING", commands_.restartWatching);
  addRemove_ = addCommand("addRemoveFolders", "ADD_REMOVE_MENU_ITEM", commands_.addRemoveFolders);
  menu_->addSeparator();
  update_ = addCommand("updateDefs", "UPDATE_DEFS_MENU_ITEM", commands_.updateDefs);
  abort_ = addCommand("abortScans", "ABORT_SCANS_MENU_ITEM", commands_.abortScans);
  menu_->addSeparator();
  korvane_ = addCommand("launchKorvane", "OPEN_KORVANE_MENU_ITEM", commands_.launchKorvane);
  quit_ = addCommand("quit", "QUIT_MENU_ITEM", commands_.quit);
  icon_.setContextMenu(menu_.get());
  icon_.setIcon(shield(image_, animation_));
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { stateChanged(); });
  refreshToolTip();
  stateChanged();
}

SentryTrayIcon::~SentryTrayIcon() { icon_.setContextMenu(nullptr); }

void SentryTrayIcon::show() { icon_.show(); }

void SentryTrayIcon::follow(const SentryState& state) {
  state_ = &state;
  stateChanged();
}

QAction* SentryTrayIcon::addCommand(const char* objectName, const char* key, const std::function<void()>& run) {
  QAction* action = menu_->addAction(textOf(key));
  action->setObjectName(QString::fromLatin1(objectName));
  // Menus exported over D-Bus show the text; screen readers read it too.
  action->setToolTip(textOf(key));
  connect(action, &QAction::triggered, this, [run] {
    if (run) run();
  });
  return action;
}

void SentryTrayIcon::showImage(StatusImage image) {
  image_ = image;
  icon_.setIcon(shield(image_, animation_));
  refreshToolTip();
}

void SentryTrayIcon::setAnimation(Animation animation) {
  animation_ = animation;
  icon_.setIcon(shield(image_, animation_));
  refreshToolTip();
}

void SentryTrayIcon::setWatchedFolders(const std::vector<std::string>& titles) {
  foldersMenu_->clear();
  for (const std::string& title : titles) {
    // Names are bytes; the menu shows them as the file system's encoding reads them.
    QAction* item = foldersMenu_->addAction(QFile::decodeName(QByteArray::fromStdString(title)));
    item->setObjectName(QStringLiteral("watchedFolder"));
    connect(item, &QAction::triggered, this, [this, title] {
      if (commands_.openFolder) commands_.openFolder(title);
    });
  }
  foldersMenu_->setEnabled(!titles.empty());
}

void SentryTrayIcon::stateChanged() {
  const bool up = !state_->startingUp && !state_->quitting;
  const bool scanning = commands_.scanning && commands_.scanning();
  const bool updating = commands_.updating && commands_.updating();
  start_->setEnabled(up && !state_->watching);
  stop_->setEnabled(up && state_->watching);
  restart_->setEnabled(up && state_->watching);
  addRemove_->setEnabled(up);
  update_->setEnabled(up && !scanning && !updating);
  abort_->setEnabled(up && scanning);
  korvane_->setEnabled(up);
  quit_->setEnabled(!state_->quitting);
  refreshToolTip();
}

void SentryTrayIcon::refreshToolTip() {
  const char* key = animation_ == Animation::Scanning   ? "SENTRY_SCANNING"
                    : animation_ == Animation::Updating ? "SENTRY_UPDATING"
                    : state_->watching                  ? "SENTRY_WATCHING"
                                                        : "SENTRY_NOT_WATCHING";
  icon_.setToolTip(textOf(key));
}

}  // namespace korvane::monitor
