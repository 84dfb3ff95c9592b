#pragma once
// UserNotifications over org.freedesktop.Notifications (GNOME Shell, Plasma,
// xfce4-notifyd, dunst, mako, ...). A notification with a click handler gets
// the "default" action; the server's ActionInvoked signal runs the handler of
// the notification clicked, and NotificationClosed forgets it, as does a
// change of server. When no server answers, the notification becomes one line
// in the system log instead.
//
// A notification of a kind is sent with replaces_id naming the one of that
// kind still on screen, so the server shows the new text in its place. While
// a Notify of a kind waits for its id, later ones of that kind wait too and
// only the newest is sent, in place of the first: a burst leaves one.
//
// Messages carry file names, which must never be read as markup: on a server
// that renders markup in the body (or before it has said whether it does) the
// body's "&", "<" and ">" are sent as entities.
#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <map>
#include <optional>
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
    // How long a server may take to answer Notify; a hung one costs no more
    // (its notification goes to the system log, and a burst behind it goes on).
    std::chrono::milliseconds replyLimit{5000};
  };

  explicit FreedesktopNotifications(Identity identity, QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

  void post(UserNotification notification) override;
  // Always: what no server shows goes to the system log.
  bool canDeliver() override { return true; }

  // Notifications shown whose click handlers are still held (for tests).
  std::size_t pendingClickHandlers() const { return clickHandlers_.size(); }
  // Kinds whose Notify still waits for the server's answer (for tests).
  std::size_t kindsInFlight() const;
  // Whether the server has said which capabilities it has (for tests).
  bool capabilitiesKnown() const { return capabilitiesKnown_; }

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  // What is known of one kind: the server's id of the one on screen, whether
  // a Notify is on its way, and the newest notification waiting for it.
  struct KindState {
    uint shownId = 0;
    bool inFlight = false;
    std::optional<UserNotification> waiting;
  };

  void askCapabilities();
  QString bodyText(const std::string& message) const;
  void send(UserNotification notification, uint replacesId);
  void answered(const UserNotification& notification, std::optional<uint> id);
  void forgetShown(uint id);
  void logInstead(const UserNotification& notification, const QString& why);

  Identity identity_;
  QDBusConnection bus_;
  std::map<uint, std::function<void()>> clickHandlers_;
  std::map<std::string, KindState> kinds_;
  bool bodyMarkup_ = true;
  bool capabilitiesKnown_ = false;
};

}  // namespace korvane::desktop
