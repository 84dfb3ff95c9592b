#pragma once
// Plays systemd-logind on its own connection to the test's bus: the manager
// (GetSession, PrepareForSleep, PrepareForShutdown) and one session with an
// "Active" property.
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace korvane::test {

class FakeLogindSession : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
  Q_PROPERTY(bool Active READ active)
 public:
  bool active() const { return active_; }
  bool active_ = true;
};

class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";

  FakeLogind();
  ~FakeLogind() override;
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;
  bool registered() const { return registered_; }

  void prepareForSleep(bool sleeping);
  void prepareForShutdown(bool shuttingDown);
  // Changes Active and announces it (in changed properties, or only as invalidated).
  void setActive(bool active, bool onlyInvalidate = false);

  QStringList sessionRequests;
  QStringList inhibitRequests;  // "what who why mode"
  // True while someone still holds the last sleep lock handed out.
  bool lastLockHeld() const;

 public slots:
  QDBusObjectPath GetSession(const QString& id);
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

 private:
  void emitManagerSignal(const char* name, bool value);

  QDBusConnection bus_;
  FakeLogindSession session_;
  bool registered_ = false;
  int lockReadEnd_ = -1;
};

}  // namespace korvane::test
