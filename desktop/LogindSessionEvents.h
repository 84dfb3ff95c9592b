#pragma once
// Session events from systemd-logind (or elogind, which speaks the same):
//   org.freedesktop.login1.Manager.PrepareForSleep(true / false)  -> goingToSleep / wakingUp
//   org.freedesktop.login1.Session "Active" (PropertiesChanged)  -> resigned / became active
//   org.freedesktop.login1.Manager.PrepareForShutdown(true)      -> powerOff
// While running it holds a "delay" sleep inhibitor, so the system waits (up to
// logind's InhibitDelayMaxSec) until goingToSleep has run; the lock is let go
// right after that handler and taken again on waking.
// logind lives on the system bus; the bus is a parameter so tests can play
// logind on a private bus. Without logind nothing is reported, and start()
// says so.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "desktop/ports/SessionEvents.h"

namespace korvane::desktop {

class LogindSessionEvents final : public QObject {
  Q_OBJECT
 public:
  explicit LogindSessionEvents(SessionEventHandlers handlers, QDBusConnection bus = QDBusConnection::systemBus(),
                               QObject* parent = nullptr);

  // Subscribes to the sleep and power signals, then asks logind, without
  // blocking, for this process's session (by process id, else logind's "auto"
  // session of this user) and follows its Active property. False when there is
  // no bus at all; a logind that does not answer is said in the system log.
  bool start();

  // Empty until logind has named the session.
  const QString& sessionPath() const { return sessionPath_; }
  bool sessionActive() const { return active_; }
  bool holdsSleepDelay() const { return sleepDelay_.isValid(); }

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onPrepareForShutdown(bool shuttingDown);
  void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void onSleepDelayTaken(const QDBusUnixFileDescriptor& lock);
  void onSleepDelayRefused(const QDBusError& error);

 private:
  void askForSession(const QString& method, const QVariant& argument, bool lastTry);
  void followSession(const QString& path);
  void readActive(bool announce);
  void takeSleepDelay();
  void setActive(bool active);

  SessionEventHandlers handlers_;
  QDBusConnection bus_;
  QString sessionPath_;
  bool active_ = true;
  QDBusUnixFileDescriptor sleepDelay_;
  bool sleepDelayRefusalSaid_ = false;
};

}  // namespace korvane::desktop
