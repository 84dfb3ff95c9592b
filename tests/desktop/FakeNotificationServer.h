#pragma once
// Plays org.freedesktop.Notifications on its own connection to the test's bus.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace korvane::test {

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Received {
    QString appName, appIcon, summary, body;
    uint replacesId = 0;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };

  FakeNotificationServer();
  ~FakeNotificationServer() override;
  bool registered() const { return registered_; }

  // What a user's click or a dismissal sends back.
  void click(uint id, const QString& action = QStringLiteral("default"));
  void close(uint id, uint reason = 2);

  QList<Received> received;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  QStringList GetCapabilities();
  void CloseNotification(uint id);

 private:
  void emitSignal(const QString& name, const QVariantList& arguments);

  QDBusConnection bus_;
  bool registered_ = false;
  uint nextId_ = 100;
};

}  // namespace korvane::test
