/*
 * Answers login manager calls on a separate named bus connection and lets a test announce sleep,
 * shutdown and session changes. Incoming calls are noted as strings, while the outgoing signals
 * are built by hand and sent on the same connection. A sleep lock is one end of a pipe: the caller
 * gets the write end, this side keeps the read end, and a hang-up there shows that the lock was
 * released.
 */
#include "tests/desktop/FakeLogind.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace korvane::test {

FakeLogind::FakeLogind()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"))) {
  qRegisterMetaType<QDBusUnixFileDescriptor>();
  // The name comes last, so both objects can answer by the time a client sees it. A failure stops
  // the chain and leaves registered_ false.
  registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots) &&
                bus_.registerObject(QString::fromLatin1(kSessionPath), &session_,
                                    QDBusConnection::ExportAllProperties) &&
                bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  if (lockReadEnd_ >= 0) close(lockReadEnd_);
  bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

QDBusObjectPath FakeLogind::GetSession(const QString& id) {
  sessionRequests << id;
  return QDBusObjectPath(QString::fromLatin1(kSessionPath));
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode) {
  inhibitRequests << what + " " + who + " " + why + " " + mode;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  // Only the newest lock is watched; an older one still held can no longer be asked about.
  if (lockReadEnd_ >= 0) close(lockReadEnd_);
  lockReadEnd_ = ends[0];
  QDBusUnixFileDescriptor lock(ends[1]);  // a duplicate: the caller's copy is the only one left
  // Left open, this original would keep the pipe's write side alive, and lastLockHeld would stay
  // true after the caller let go.
  close(ends[1]);
  return lock;
}

bool FakeLogind::lastLockHeld() const {
  if (lockReadEnd_ < 0) return false;
  pollfd watch{lockReadEnd_, POLLIN, 0};
  // With a zero timeout poll returns at once. Once the last write end is closed it returns 1,
  // because POLLHUP is reported although only POLLIN was asked for.
  return poll(&watch, 1, 0) == 0;  // no hang-up yet
}

void FakeLogind::emitManagerSignal(const char* name, bool value) {
  auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(name));
  signal << value;
  bus_.send(signal);
}

void FakeLogind::prepareForSleep(bool sleeping) { emitManagerSignal("PrepareForSleep", sleeping); }
void FakeLogind::prepareForShutdown(bool shuttingDown) { emitManagerSignal("PrepareForShutdown", shuttingDown); }

void FakeLogind::setActive(bool active, bool onlyInvalidate) {
  // Set before the signal goes out, so a client that reads the property in response gets the new
  // value.
  session_.active_ = active;
  auto signal = QDBusMessage::createSignal(QString::fromLatin1(kSessionPath),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
  QVariantMap changed;
  QStringList invalidated;
  // For example, setActive(false) sends the map {Active: false} and an empty list, while
  // setActive(false, true) sends an empty map and the list [Active], which leaves the client to
  // fetch the value.
  if (onlyInvalidate) {
    invalidated << QStringLiteral("Active");
  } else {
    changed.insert(QStringLiteral("Active"), active);
  }
  signal << QStringLiteral("org.freedesktop.login1.Session") << changed << invalidated;
  bus_.send(signal);
}

}  // namespace korvane::test
