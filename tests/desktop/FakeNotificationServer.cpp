/*
 * Keeps a notification server's state in memory and lets a test play the user. Notify records each
 * request in received and, if it answers, mirrors it in onScreen under its id; closing erases it
 * there and sends a signal. Replies and signals leave on the same connection, so a client gets
 * them in the order they were sent.
 */
#include "tests/desktop/FakeNotificationServer.h"

#include <QDBusMessage>

namespace korvane::test {

FakeNotificationServer::FakeNotificationServer()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notification-server"))) {
  registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout) {
  if (!answersNotify) {
    // Recorded with id 0 and not put on screen; no number is used up either.
    received.append({appName, appIcon, summary, body, replacesId, actions, hints, timeout, 0});
    setDelayedReply(true);  // and never send it
    return 0;
  }
  // Numbers start at 100. A first Notify gets 100, one that replaces 100 gets 100 again, and after
  // close(100) the same request gets 101.
  const uint id = replacesId != 0 && onScreen.count(replacesId) ? replacesId : nextId_++;
  received.append({appName, appIcon, summary, body, replacesId, actions, hints, timeout, id});
  onScreen[id] = received.back();
  return id;
}

QStringList FakeNotificationServer::GetCapabilities() { return capabilities; }

// A client's request takes the same path as a dismissal, but with reason 3 instead of the default
// 2.
void FakeNotificationServer::CloseNotification(uint id) { close(id, 3); }

// Neither the id nor the action is checked against what is shown, so a test can send clicks for
// closed or unknown notifications.
void FakeNotificationServer::click(uint id, const QString& action) {
  emitSignal(QStringLiteral("ActionInvoked"), {id, action});
}

void FakeNotificationServer::close(uint id, uint reason) {
  onScreen.erase(id);
  emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
}

void FakeNotificationServer::emitSignal(const QString& name, const QVariantList& arguments) {
  auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"), name);
  signal.setArguments(arguments);
  bus_.send(signal);
}

}  // namespace korvane::test
