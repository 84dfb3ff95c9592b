#pragma once
// DistributedNotifications as D-Bus signals on the session bus: the name is the
// signal's member, the sender text its one string argument, on the path
// /org/korvane/Korvane/DistributedNotifications and the interface
// org.korvane.Korvane.DistributedNotification.
#include <QDBusConnection>
#include <QObject>

#include <map>
#include <vector>

#include "desktop/ports/DistributedNotifications.h"

class QDBusMessage;

namespace korvane::desktop {

class DBusDistributedNotifications final : public QObject, public DistributedNotifications {
  Q_OBJECT
 public:
  explicit DBusDistributedNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~DBusDistributedNotifications() override;

  bool post(const std::string& name, const std::string& sender) override;
  void observe(const std::string& name, Observer observer) override;
  void removeAllObservers() override;

  static bool isValidName(const std::string& name);

 private slots:
  void onSignal(const QDBusMessage& message);

 private:
  bool roundTrip();

  QDBusConnection bus_;
  std::map<std::string, std::vector<Observer>> observers_;
};

}  // namespace korvane::desktop
