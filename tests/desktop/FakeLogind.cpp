#include "tests/desktop/FakeLogind.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace korvane::test {

FakeLogind::FakeLogind()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"))) {
  registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots) &&
                bus_.registerObject(QString::fromLatin1(kSessionPath), &session_,
                                    QDBusConnection::ExportAllProperties) &&
                bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

QDBusObjectPath FakeLogind::GetSession(const QString& id) {
  sessionRequests << id;
  return QDBusObjectPath(QString::fromLatin1(kSessionPath));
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
  session_.active_ = active;
  auto signal = QDBusMessage::createSignal(QString::fromLatin1(kSessionPath),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
  QVariantMap changed;
  QStringList invalidated;
  if (onlyInvalidate) {
    invalidated << QStringLiteral("Active");
  } else {
    changed.insert(QStringLiteral("Active"), active);
  }
  signal << QStringLiteral("org.freedesktop.login1.Session") << changed << invalidated;
  bus_.send(signal);
}

}  // namespace korvane::test
