/*
 * Delivers notifications over the session bus without blocking: each call is asynchronous, and its
 * reply handler carries on the work. A post goes out at once unless an earlier one of the same
 * kind still awaits its reply; then it is parked in that kind's state, and the reply sends it on.
 * The id in the reply ties everything together: it files the click handler, and it is what the
 * next notification of that kind replaces. The close signal and a change of server both drop ids,
 * so neither a click nor a replacement refers to a notification that is gone.
 */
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
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    clickHandlers_.clear();
    // With the id back at 0, the next notification of the kind is sent as new instead of replacing
    // one by a number the old server gave out. A call in flight keeps its flag, which its own
    // reply or error clears.
    for (auto& [kind, state] : kinds_) state.shownId = 0;
    askCapabilities();
  });
  askCapabilities();
}

void FreedesktopNotifications::askCapabilities() {
  // Escaping is assumed until the reply says otherwise, and an error or a missing bus leaves it
  // so. Starting from false would let a server that renders markup interpret a message posted
  // before the answer arrives.
  bodyMarkup_ = true;
  capabilitiesKnown_ = false;
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(identity_.replyLimit.count())),
                                              this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QStringList> reply = *finished;
    finished->deleteLater();
    if (reply.isError()) return;  // no server yet: its owner change asks again
    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    capabilitiesKnown_ = true;
  });
}

QString FreedesktopNotifications::bodyText(const std::string& message) const {
  QString text = QString::fromStdString(message);
  if (!bodyMarkup_) return text;
  // The ampersand has to go first, or it would escape the entities made by the next two lines:
  // "a<b" becomes "a&lt;b" in this order, but would end as "a&amp;lt;b" if "&" came last.
  text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  return text;
}

std::size_t FreedesktopNotifications::kindsInFlight() const {
  std::size_t count = 0;
  for (const auto& [kind, state] : kinds_) count += state.inFlight ? 1 : 0;
  return count;
}

void FreedesktopNotifications::post(UserNotification notification) {
  if (!bus_.isConnected()) {
    logInstead(notification, QStringLiteral("no session bus"));
    return;
  }
  // Without a kind there is nothing to replace or wait for, so such notifications go out side by
  // side, each with replaces id 0, meaning a new one.
  if (notification.kind.empty()) {
    send(std::move(notification), 0);
    return;
  }
  KindState& state = kinds_[notification.kind];
  if (state.inFlight) {
    // Its id is not known yet; the newest of the burst goes in its place.
    state.waiting = std::move(notification);
    return;
  }
  state.inFlight = true;
  send(std::move(notification), state.shownId);
}

void FreedesktopNotifications::send(UserNotification notification, uint replacesId) {
  const std::string title = notification.title.value_or(std::string());
  const QString summary = QString::fromStdString(title.empty() ? identity_.appName : title);
  QStringList actions;
  // Actions travel as pairs of key and label; the key is what comes back in ActionInvoked when the
  // user clicks.
  if (notification.onClick) actions << kDefaultAction << QStringLiteral("Show");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(identity_.desktopEntry));
  // The specification wants urgency as a byte, hence the explicit uchar; a plain int would go out
  // as a different D-Bus type. 1 is normal urgency.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  if (notification.playSound) {
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  } else {
    hints.insert(QStringLiteral("suppress-sound"), true);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The order and types of these arguments form the Notify signature, so replacesId must stay a
  // uint and the timeout an int; -1 leaves the display time to the server.
  call << QString::fromStdString(identity_.appName) << replacesId << QString::fromStdString(identity_.iconName)
       << summary << bodyText(notification.message) << actions << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(identity_.replyLimit.count())),
                                              this);
  // The handler owns the notification, since the reply arrives after send has returned. The
  // watcher is a child of this object, so no reply is handled once the object is destroyed.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification = std::move(notification)](QDBusPendingCallWatcher* finished) {
            QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (reply.isError()) {
              logInstead(notification, reply.error().name());
              answered(notification, std::nullopt);
            } else {
              answered(notification, reply.value());
            }
          });
}

// Ends one Notify, with no id when it failed. Example for one kind: A is sent with replaces id 0,
// B and C arrive meanwhile and only C is kept; the reply 7 sets shownId to 7, and C goes out
// replacing 7. After a failure shownId is 0 and C is sent as new, so an error never leaves the
// kind blocked.
void FreedesktopNotifications::answered(const UserNotification& notification, std::optional<uint> id) {
  if (id) {
    // A replacement keeps its id: the click now belongs to the new text.
    if (notification.onClick) {
      clickHandlers_[*id] = notification.onClick;
    } else {
      clickHandlers_.erase(*id);
    }
  }
  if (notification.kind.empty()) return;
  KindState& state = kinds_[notification.kind];
  state.inFlight = false;
  state.shownId = id.value_or(0);
  if (state.waiting) {
    UserNotification next = std::move(*state.waiting);
    // The slot is emptied and the flag set again before sending, so that a post arriving during
    // this second call waits in turn.
    state.waiting.reset();
    state.inFlight = true;
    send(std::move(next), state.shownId);
  }
}

void FreedesktopNotifications::forgetShown(uint id) {
  clickHandlers_.erase(id);
  for (auto& [kind, state] : kinds_) {
    if (state.shownId == id) state.shownId = 0;
  }
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
  auto found = clickHandlers_.find(id);
  if (found == clickHandlers_.end() || actionKey != kDefaultAction) return;
  // Runs a copy, because the handler may lead to its own map entry being erased while it is still
  // executing.
  auto handler = found->second;
  handler();
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint /*reason*/) { forgetShown(id); }

void FreedesktopNotifications::logInstead(const UserNotification& notification, const QString& why) {
  std::string line = "notification (" + why.toStdString() + "): ";
  if (notification.title && !notification.title->empty()) line += *notification.title + ": ";
  line += notification.message;
  systemlog::write(line);
}

}  // namespace korvane::desktop
