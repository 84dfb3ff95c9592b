/*
 * Registers an object and then a well-known name on its own named session bus connection, and
 * appends the URI list of each ShowItems call to shown for a test to read.
 */
#include "tests/desktop/FakeFileManager.h"

namespace korvane::test {

FakeFileManager::FakeFileManager()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"))) {
  // The object goes up before the name, so a caller that sees the name also finds the object.
  registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                    QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown.append(uris); }

}  // namespace korvane::test
