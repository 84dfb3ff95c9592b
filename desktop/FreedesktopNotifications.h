#pragma once
// UserNotifications over org.freedesktop.Notifications (GNOME Shell, Plasma,
// xfce4-notifyd, dunst, mako, ...). A notification with a click handler gets
// the "default" action; the server's ActionInvoked signal runs the handler, and
// NotificationClosed forgets it, as does a change of server. When no server
// answers, the notification becomes one line in the system log instead.
#include <QDBusConnection>
#include <QObject>

#include <map>
#include <string>

#include "desktop/ports/UserNotifications.h"

class QDBusPendingCallWatcher;

namespace korvane::desktop {

class FreedesktopNotifications final : public QObject, public UserNotifications {
  Q_OBJECT
 public:
  struct Identity {
    std::string appName = "Korvane";                   // shown as the sender; also the title when none is given
    std::string desktopEntry = "org.korvane.Korvane";  // the "desktop-entry" hint (without ".desktop")
    std::string iconName = "org.korvane.Korvane";      // an icon-theme name or an absolute path
  };

  explicit FreedesktopNotifications(Identity identity, QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

  void post(UserNotification notification) override;
  // Always: what no server shows goes to the system log.
  bool canDeliver() override { return true; }

  // Notifications shown whose click handlers are still held (for tests).
  std::size_t pendingClickHandlers() const { return clickHandlers_.size(); }

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  void logInstead(const UserNotification& notification, const QString& why);

  Identity identity_;
  QDBusConnection bus_;
  std::map<uint, std::function<void()>> clickHandlers_;
};

}  // namespace korvane::desktop
