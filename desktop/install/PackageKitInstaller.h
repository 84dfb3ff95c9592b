#pragma once
// Installs Debian packages through PackageKit (org.freedesktop.PackageKit on
// the system bus), which asks the user for the right to do so through polkit.
// Used when the system's ClamAV programs are missing; where no PackageKit
// answers, the program shows the apt command instead.
//
//   PackageKitInstaller packageKit;                        // the system bus
//   packageKit.checkAvailable([&](bool available) { ... });
//   packageKit.install({"clamav", "clamdscan"}, [&](const std::string& status) { console(status); },
//                      [&](bool ok, const std::string& error) { ok ? runSetupAgain() : show(error); });
//
// A transaction resolves the names to the newest not-installed packages of
// this architecture, then installs them (trusted packages only). Names that
// are already installed need nothing; a name no source offers is an error, and
// so is a service that leaves the bus before its transaction has finished.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::desktop {

class PackageKitInstaller final : public QObject {
  Q_OBJECT
 public:
  using Available = std::function<void(bool available)>;
  using Status = std::function<void(const std::string& line)>;
  using Done = std::function<void(bool ok, const std::string& error)>;

  explicit PackageKitInstaller(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
  // The bus at a D-Bus address ("unix:path=..."); the system bus for "".
  static QDBusConnection busAt(const std::string& address);
  ~PackageKitInstaller() override;

  // Whether the service runs or can be started on the bus; answered later.
  void checkAvailable(Available answer);
  // One installation at a time; a second one while one runs fails at once.
  void install(const std::vector<std::string>& packages, Status status, Done done);
  // Cancels the running transaction; its done reports the cancel.
  void cancel();
  bool isInstalling() const { return static_cast<bool>(job_); }

 private:
  struct Job;
  void createTransaction(std::function<void(const QString& path)> next);
  void callTransaction(const QDBusMessage& call);
  void watch(const QString& path);
  void unwatch();
  void finish(bool ok, const std::string& error);
  void resolved();

 private slots:
  void onPackage(uint info, const QString& packageId, const QString& summary);
  void onErrorCode(uint code, const QString& details);
  void onFinished(uint exit, uint runtime);

 private:
  QDBusConnection bus_;
  std::unique_ptr<Job> job_;
};

}  // namespace korvane::desktop
