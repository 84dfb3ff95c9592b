/*
 * Turns logind's D-Bus signals into calls of the session handlers. start() subscribes to the
 * manager's signals, requests the sleep delay and asks for the session; the session's answer leads
 * through followSession() to a second subscription and a first read of its Active property. Method
 * calls to logind are asynchronous, so their answers come back through the event loop after
 * start() has returned. What the replies and signals share is the delay lock, the session path and
 * the last known active state.
 */
#include "desktop/LogindSessionEvents.h"

#include "platform/base/SystemLog.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace korvane::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kTimeoutMs = 3000;

}  // namespace

LogindSessionEvents::LogindSessionEvents(SessionEventHandlers handlers, QDBusConnection bus, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), bus_(std::move(bus)) {
  // Reply callbacks find their slot through the type's registered name.
  qRegisterMetaType<QDBusUnixFileDescriptor>();
}

bool LogindSessionEvents::start() {
  if (!bus_.isConnected()) {
    systemlog::write("no bus to reach logind: sleep and session changes go unnoticed");
    return false;
  }
  bus_.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
               SLOT(onPrepareForSleep(bool)));
  bus_.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForShutdown"), this,
               SLOT(onPrepareForShutdown(bool)));

  takeSleepDelay();
  // The cast fixes the D-Bus type: logind declares this argument as an unsigned 32-bit number, and
  // a signed one would not match the method's signature.
  askForSession(QStringLiteral("GetSessionByPID"), QVariant::fromValue(uint(getpid())), false);
  return true;
}

void LogindSessionEvents::takeSleepDelay() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QString::fromStdString(systemlog::programName())
       << QStringLiteral("Stops its work before the system sleeps") << QStringLiteral("delay");
  // A callback rather than a pending-call object: no copy of the lock's
  // descriptor outlives the reply.
  bus_.callWithCallback(call, this, SLOT(onSleepDelayTaken(QDBusUnixFileDescriptor)),
                        SLOT(onSleepDelayRefused(QDBusError)), kTimeoutMs);
}

// Keeping the descriptor is what holds the delay: logind counts the lock as held until its last
// copy is closed.
void LogindSessionEvents::onSleepDelayTaken(const QDBusUnixFileDescriptor& lock) { sleepDelay_ = lock; }

void LogindSessionEvents::onSleepDelayRefused(const QDBusError& error) {
  // Each wake-up without a lock asks again, so a logind that keeps refusing would otherwise fill
  // the log.
  if (sleepDelayRefusalSaid_) return;
  sleepDelayRefusalSaid_ = true;
  systemlog::write("logind gives no sleep delay (" + error.name().toStdString() +
                   "): sleep may come before watching stops");
}

// Makes at most two attempts. An error or an empty path on the first leads to "auto" with lastTry
// set, and a failure of that one is only logged, which leaves sessionPath_ empty.
void LogindSessionEvents::askForSession(const QString& method, const QVariant& argument, bool lastTry) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
  call << argument;
  // The watcher is a child of this object, so destroying the object drops a reply still under way
  // and the lambda never sees a dead this.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, lastTry](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QDBusObjectPath> reply = *finished;
    finished->deleteLater();
    if (!reply.isError() && !reply.value().path().isEmpty()) {
      followSession(reply.value().path());
    } else if (!lastTry) {
      askForSession(QStringLiteral("GetSession"), QStringLiteral("auto"), true);
    } else {
      systemlog::write("logind knows no session of this program: session switches go unnoticed");
    }
  });
}

void LogindSessionEvents::followSession(const QString& path) {
  sessionPath_ = path;
  // Subscribing comes before the read, so a switch between the two still arrives as a signal.
  bus_.connect(kService, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
  readActive(false);  // the state we start in is no change
}

void LogindSessionEvents::onPrepareForSleep(bool sleeping) {
  auto& handler = sleeping ? handlers_.goingToSleep : handlers_.wakingUp;
  if (handler) handler();
  if (sleeping) {
    // Assigning an empty descriptor closes ours, so it must follow the handler.
    sleepDelay_ = QDBusUnixFileDescriptor();  // our part is done: let the system sleep
  } else if (!sleepDelay_.isValid()) {
    takeSleepDelay();
  }
}

void LogindSessionEvents::onPrepareForShutdown(bool shuttingDown) {
  if (shuttingDown && handlers_.powerOff) handlers_.powerOff();
}

void LogindSessionEvents::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
  // The signal covers every interface on the session's object path, so others are filtered out
  // here.
  if (interface != kSession) return;
  if (auto found = changed.find(QStringLiteral("Active")); found != changed.end()) {
    setActive(found->toBool());
  } else if (invalidated.contains(QStringLiteral("Active"))) {
    readActive(true);
  }
}

void LogindSessionEvents::readActive(bool announce) {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, sessionPath_, kProperties, QStringLiteral("Get"));
  get << kSession << QStringLiteral("Active");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, kTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, announce](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QDBusVariant> reply = *finished;
    finished->deleteLater();
    // A failed read leaves active_ as it was, which is true at the start.
    if (reply.isError()) return;
    if (announce) {
      setActive(reply.value().variant().toBool());
    } else {
      active_ = reply.value().variant().toBool();
    }
  });
}

// Repeated values are dropped: with active_ true, another true calls nothing, while false calls
// sessionResignedActive. The state is stored first, so a handler that asks sessionActive() gets
// the new value.
void LogindSessionEvents::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  auto& handler = active ? handlers_.sessionBecameActive : handlers_.sessionResignedActive;
  if (handler) handler();
}

}  // namespace korvane::desktop
