#include "desktop/FreedesktopNotifications.h"

#include "platform/base/SystemLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace korvane::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(Identity identity, QDBusConnection bus, QObject* parent)
    : QObject(parent), identity_(std::move(identity)), bus_(std::move(bus)) {
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onNotificationClosed(uint, uint)));
  // A server that goes away closes nothing, and its successor numbers its
  // notifications afresh: the handlers held for the old one's would run for
  // someone else's.
  auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { clickHandlers_.clear(); });
}

void FreedesktopNotifications::post(UserNotification notification) {
  if (!bus_.isConnected()) {
    logInstead(notification, QStringLiteral("no session bus"));
    return;
  }
  const QString summary = QString::fromStdString(notification.title.value_or(identity_.appName));
  QStringList actions;
  if (notification.onClick) actions << kDefaultAction << QStringLiteral("Show");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(identity_.desktopEntry));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  if (notification.playSound) {
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  } else {
    hints.insert(QStringLiteral("suppress-sound"), true);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  call << QString::fromStdString(identity_.appName) << uint(0) << QString::fromStdString(identity_.iconName) << summary
       << QString::fromStdString(notification.message) << actions << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification = std::move(notification)](QDBusPendingCallWatcher* finished) {
            QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (reply.isError()) {
              logInstead(notification, reply.error().name());
              return;
            }
            if (notification.onClick) clickHandlers_[reply.value()] = notification.onClick;
          });
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
  auto found = clickHandlers_.find(id);
  if (found == clickHandlers_.end() || actionKey != kDefaultAction) return;
  auto handler = found->second;
  handler();
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint /*reason*/) { clickHandlers_.erase(id); }

void FreedesktopNotifications::logInstead(const UserNotification& notification, const QString& why) {
  std::string line = "notification (" + why.toStdString() + "): ";
  if (notification.title) line += *notification.title + ": ";
  line += notification.message;
  systemlog::write(line);
}

}  // namespace korvane::desktop
