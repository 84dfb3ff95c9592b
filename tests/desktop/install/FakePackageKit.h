#pragma once
// Plays PackageKit on the test's private bus: CreateTransaction hands out
// transactions that answer Resolve from a table of packages and "install" by
// marking them installed, with the signals the real service sends, a moment
// after each call returns (as the real service does).
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace korvane::test {

class FakePackageKit;

class FakeTransaction : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
 public:
  FakeTransaction(FakePackageKit& service, QString path) : service_(service), path_(std::move(path)) {}

 public slots:
  void SetHints(const QStringList& hints);
  void Resolve(qulonglong filter, const QStringList& packages);
  void InstallPackages(qulonglong flags, const QStringList& packageIds);
  void Cancel();

 private:
  void emitSignal(const char* name, const QList<QVariant>& arguments);
  FakePackageKit& service_;
  QString path_;
};

class FakePackageKit : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
 public:
  explicit FakePackageKit(QDBusConnection bus);
  ~FakePackageKit() override;
  bool registered() const { return registered_; }

  // name -> installed; a package the table lacks is offered by no source.
  std::map<QString, bool> packages;
  bool refuseInstall = false;  // InstallPackages ends with an error, as without the right to install
  bool holdInstall = false;    // InstallPackages never finishes, as when the service dies meanwhile
  QStringList calls;           // "Resolve clamav clamdscan", "InstallPackages 2 clamav;1.0;amd64;debian", ...
  QStringList hints;

  QDBusConnection& bus() { return bus_; }

 public slots:
  QDBusObjectPath CreateTransaction();

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  int next_ = 1;
  std::vector<std::unique_ptr<FakeTransaction>> transactions_;
};

}  // namespace korvane::test
