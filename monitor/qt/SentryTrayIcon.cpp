/*
 * Builds the status menu once, then turns each call from the view interface into a change of the
 * tray icon, its tooltip or its menus. Pictures, activity and the definitions note are each kept
 * in a member, and the tooltip is recomputed from all of them whenever one changes. The kept
 * picture also lets a palette change redraw the icon in a new ink without a new call from outside.
 * Clicks on menu entries go out through the two handlers given at construction.
 */
#include "monitor/qt/SentryTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QPalette>

#include "monitor/logic/status/PanelInk.h"

namespace korvane::monitor {

SentryTrayIcon::SentryTrayIcon(CommandHandler commands, FolderOpener openFolder, QObject* parent)
    : QObject(parent),
      commands_(std::move(commands)),
      openFolder_(std::move(openFolder)),
      menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("sentryMenu"));
  menu_->setAccessibleName(localizedText("SENTRY_MENU"));
  menu_->setTitle(localizedText("SENTRY_MENU"));
  // This callback is where foldersMenu_ and actionItems_ get their values. setWatchedFolders and
  // stateChanged use both unchecked, so the status table must keep an entry for each submenu.
  statusItems_ = new CommandMenu(*menu_, SentryMenus::statusMenu(), commands_,
                                 [this](const MenuEntry& entry, QMenu& owner) {
                                   auto* submenu = new QMenu(&owner);
                                   if (entry.kind == MenuEntry::Kind::FoldersSubmenu) {
                                     submenu->setObjectName(QStringLiteral("foldersBeingWatched"));
                                     foldersMenu_ = submenu;
                                   } else {
                                     submenu->setObjectName(QStringLiteral("actionMenu"));
                                     actionItems_ = new CommandMenu(*submenu, SentryMenus::contextMenu(), commands_);
                                   }
                                   return submenu;
                                 });
  icon_.setContextMenu(menu_.get());
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
  // The palette change event arrives at the application object, not at this one, hence the filter.
  qApp->installEventFilter(this);
  showPicture(picture_);
}

SentryTrayIcon::~SentryTrayIcon() {
  qApp->removeEventFilter(this);
  // menu_ is declared after icon_ and so is destroyed before it; the icon must let go of the menu
  // first.
  icon_.setContextMenu(nullptr);
}

void SentryTrayIcon::show() {
  // Hidden first, so a tray that appeared since is asked afresh.
  icon_.hide();
  icon_.show();
}

TrayKind SentryTrayIcon::trayKind() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return TrayKind::Usable;
  // A StatusNotifierItem host that came after we started: Qt chose its kind of tray at start.
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The order matters: the interface is asked only once it is known to exist.
  if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(watcher).value())
    return TrayKind::None;
  QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
  // Blocks the caller for up to two seconds; a timeout or an error reply counts as no host.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
  const bool host = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                    reply.arguments().first().value<QDBusVariant>().variant().toBool();
  return host ? TrayKind::AfterRestart : TrayKind::None;
}

QColor SentryTrayIcon::ink() const {
  const int lightness = QApplication::palette().color(QPalette::Window).lightness();
  const PanelShade shade = PanelInk::shadeOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString(), lightness);
  // This QColor constructor ignores the alpha byte, so the ink is always opaque.
  return QColor(QRgb(PanelInk::inkFor(shade)));
}

bool SentryTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) showPicture(picture_);
  return QObject::eventFilter(watched, event);
}

void SentryTrayIcon::showPicture(const TrayPicture& picture) {
  picture_ = picture;
  // Animation frames leave both flags alone. After WatchingWithAlert and then a Frame, alertShown_
  // is still true, so the tooltip returns to SENTRY_WATCHING_FOUND once the activity is neither
  // scanning nor updating.
  if (picture.kind != TrayPicture::Kind::Frame) {
    watchingShown_ = picture.kind != TrayPicture::Kind::Default;
    alertShown_ = picture.kind == TrayPicture::Kind::WatchingWithAlert;
  }
  icon_.setIcon(art_.icon(picture, ink()));
  refreshToolTip();
}

void SentryTrayIcon::setActivity(Animation activity) {
  activity_ = activity;
  refreshToolTip();
}

void SentryTrayIcon::setDefinitionsNote(const std::string& note) {
  definitionsNote_ = note;
  refreshToolTip();
}

void SentryTrayIcon::setWatchedFolders(const std::vector<std::string>& titles) {
  // The menu owns its actions, so clearing it deletes the old ones together with their
  // connections.
  foldersMenu_->clear();
  for (const std::string& title : titles) {
    // Names are bytes; the menu shows them as the file system's encoding reads them.
    QAction* item = foldersMenu_->addAction(QFile::decodeName(QByteArray::fromStdString(title)));
    item->setObjectName(QStringLiteral("watchedFolder"));
    // Captures a copy of the original bytes, because the list may be gone by the time of the click
    // and the decoded label may not convert back to the same name.
    connect(item, &QAction::triggered, this, [this, title] {
      if (openFolder_) openFolder_(title);
    });
  }
}

void SentryTrayIcon::stateChanged() {
  statusItems_->refresh();
  actionItems_->refresh();
}

void SentryTrayIcon::refreshToolTip() {
  // The first match wins: a running scan or update hides the alert text, and the alert hides plain
  // watching.
  const char* key = activity_ == Animation::Scanning   ? "SENTRY_SCANNING"
                    : activity_ == Animation::Updating ? "SENTRY_UPDATING"
                    : alertShown_                      ? "SENTRY_WATCHING_FOUND"
                    : watchingShown_                   ? "SENTRY_WATCHING"
                                                       : "SENTRY_NOT_WATCHING";
  QString tip = localizedText(key);
  if (!definitionsNote_.empty()) tip += QStringLiteral(" · ") + QString::fromStdString(definitionsNote_);
  icon_.setToolTip(tip);
}

}  // namespace korvane::monitor
