#include "desktop/DBusDistributedNotifications.h"

#include <QDBusMessage>

namespace korvane::desktop {
namespace {

const QString kPath = QStringLiteral("/org/korvane/Korvane/DistributedNotifications");
const QString kInterface = QStringLiteral("org.korvane.Korvane.DistributedNotification");

}  // namespace

DBusDistributedNotifications::DBusDistributedNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

DBusDistributedNotifications::~DBusDistributedNotifications() { removeAllObservers(); }

bool DBusDistributedNotifications::isValidName(const std::string& name) {
  if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool DBusDistributedNotifications::post(const std::string& name, const std::string& sender) {
  if (!isValidName(name) || !bus_.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QString::fromStdString(name));
  signal << QString::fromStdString(sender);
  if (!bus_.send(signal)) return false;
  // The signal has reached the bus (and is on its way to every observer) once this answers.
  return roundTrip();
}

bool DBusDistributedNotifications::roundTrip() {
  // The bus handles one connection's messages in order, so everything sent
  // before this call has been handled when it answers.
  QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
  return bus_.call(ping, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

void DBusDistributedNotifications::observe(const std::string& name, Observer observer) {
  if (!isValidName(name) || !observer) return;
  auto& list = observers_[name];
  if (list.empty() &&
      bus_.connect(QString(), kPath, kInterface, QString::fromStdString(name), this, SLOT(onSignal(QDBusMessage)))) {
    // Qt sends the match rule without waiting for it; without the wait, a post
    // made by another program right after this returns could pass unheard.
    roundTrip();
  }
  list.push_back(std::move(observer));
}

void DBusDistributedNotifications::removeAllObservers() {
  for (const auto& [name, list] : observers_) {
    bus_.disconnect(QString(), kPath, kInterface, QString::fromStdString(name), this, SLOT(onSignal(QDBusMessage)));
  }
  observers_.clear();
}

void DBusDistributedNotifications::onSignal(const QDBusMessage& message) {
  const std::string name = message.member().toStdString();
  auto found = observers_.find(name);
  if (found == observers_.end()) return;
  std::string sender;
  if (!message.arguments().isEmpty()) sender = message.arguments().first().toString().toStdString();
  auto observers = found->second;  // an observer may remove them all
  for (const auto& observer : observers) observer(name, sender);
}

}  // namespace korvane::desktop
