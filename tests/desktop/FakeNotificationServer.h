#pragma once
// Plays org.freedesktop.Notifications on its own connection to the test's bus.
// Like a real server it shows a notification until it is closed, and a Notify
// whose replaces_id names one still shown takes its place and keeps its id.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>

namespace korvane::test {

class FakeNotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Received {
    QString appName, appIcon, summary, body;
    uint replacesId = 0;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;  // what the server answered
  };

  FakeNotificationServer();
  ~FakeNotificationServer() override;
  bool registered() const { return registered_; }

  // What a user's click or a dismissal sends back.
  void click(uint id, const QString& action = QStringLiteral("default"));
  void close(uint id, uint reason = 2);

  bool answersNotify = true;          // false: a hung server, Notify is never answered
  QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
  QList<Received> received;           // every Notify, in order
  std::map<uint, Received> onScreen;  // what is shown now, by id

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
