/*
 * Acts as a D-Bus service whose transactions log calls in the service's shared lists and answer
 * with signals. Resolve and InstallPackages reply from a 10 ms timer, so the method call has
 * returned before the first signal goes out. Transactions hold no package state: Resolve reads the
 * service's table and InstallPackages writes it, so a later Resolve sees what an earlier install
 * changed.
 */
#include "tests/desktop/install/FakePackageKit.h"

#include <QDBusMessage>
#include <QTimer>

namespace korvane::test {

FakePackageKit::FakePackageKit(QDBusConnection bus) : bus_(std::move(bus)) {
  // The object goes up before the name, so a client that sees the name appear can call it at once;
  // if the object fails, the name is not claimed.
  registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), this,
                                    QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QStringLiteral("org.freedesktop.PackageKit"));
}

FakePackageKit::~FakePackageKit() {
  bus_.unregisterService(QStringLiteral("org.freedesktop.PackageKit"));
  bus_.unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
}

QDBusObjectPath FakePackageKit::CreateTransaction() {
  const QString path = QStringLiteral("/%1_fake").arg(next_++);
  // Paths run "/1_fake", "/2_fake" and so on. The vector keeps finished transactions alive until
  // the service is destroyed, which also drops their pending timers, as each is the timer's
  // context object.
  transactions_.push_back(std::make_unique<FakeTransaction>(*this, path));
  bus_.registerObject(path, transactions_.back().get(), QDBusConnection::ExportAllSlots);
  calls << QStringLiteral("CreateTransaction");
  return QDBusObjectPath(path);
}

void FakeTransaction::emitSignal(const char* name, const QList<QVariant>& arguments) {
  QDBusMessage signal = QDBusMessage::createSignal(path_, QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                                                   QString::fromLatin1(name));
  signal.setArguments(arguments);
  service_.bus().send(signal);
}

void FakeTransaction::SetHints(const QStringList& hints) { service_.hints << hints; }

void FakeTransaction::Resolve(qulonglong, const QStringList& names) {
  service_.calls << QStringLiteral("Resolve ") + names.join(QLatin1Char(' '));
  QTimer::singleShot(10, this, [this, names] {
    for (const auto& name : names) {
      // A name missing from the table gets no Package signal; the client can tell only from its
      // absence before Finished.
      const auto found = service_.packages.find(name);
      if (found == service_.packages.end()) continue;
      emitSignal("Package",
                 {QVariant::fromValue(uint(found->second ? 1 : 2)),
                  QVariant(name + QStringLiteral(";1.0;amd64;debian")), QVariant(name + QStringLiteral(" summary"))});
    }
    emitSignal("Finished", {QVariant::fromValue(uint(1)), QVariant::fromValue(uint(5))});
  });
}

void FakeTransaction::InstallPackages(qulonglong flags, const QStringList& ids) {
  service_.calls << QStringLiteral("InstallPackages %1 ").arg(flags) + ids.join(QLatin1Char(' '));
  if (service_.holdInstall) return;
  QTimer::singleShot(10, this, [this, ids] {
    if (service_.refuseInstall) {
      emitSignal("ErrorCode",
                 {QVariant::fromValue(uint(4)), QVariant(QStringLiteral("Not authorized to install packages"))});
      emitSignal("Finished", {QVariant::fromValue(uint(2)), QVariant::fromValue(uint(5))});
      return;
    }
    for (const auto& id : ids) {
      // The table is keyed by bare name: "clamav;1.0;amd64;debian" marks "clamav".
      service_.packages[id.section(QLatin1Char(';'), 0, 0)] = true;
      emitSignal("Package", {QVariant::fromValue(uint(11)), QVariant(id), QVariant(QStringLiteral("installing"))});
    }
    emitSignal("Finished", {QVariant::fromValue(uint(1)), QVariant::fromValue(uint(50))});
  });
}

void FakeTransaction::Cancel() { service_.calls << QStringLiteral("Cancel"); }

}  // namespace korvane::test
