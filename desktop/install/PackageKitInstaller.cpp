/*
 * Runs an installation as a chain of asynchronous D-Bus steps whose state lives in job_. install
 * opens a transaction and sends Resolve, onPackage collects the candidates, and a successful
 * Finished leads to resolved, which opens a second transaction for InstallPackages. Failed
 * replies, a failed Finished and a vanished service end in finish, which clears job_ and calls
 * done. Replies and signals can still arrive after that, so their handlers test job_ before they
 * use it.
 */
#include "desktop/install/PackageKitInstaller.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <algorithm>

namespace korvane::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");

// PackageKit's enumerations, as bit positions or values on the wire.
constexpr qulonglong kFilterNewest = 1ull << 16;
// Combined with kFilterNewest in the Resolve call: 65536 + 262144 = 327680.
constexpr qulonglong kFilterArch = 1ull << 18;
constexpr qulonglong kTransactionOnlyTrusted = 1ull << 1;
constexpr uint kExitSuccess = 1;
constexpr uint kExitCancelled = 3;
constexpr uint kInfoInstalled = 1;

// The name is the part before the first semicolon: "clamav;1.0;amd64;stable" gives "clamav".
std::string packageName(const QString& packageId) { return packageId.section(QLatin1Char(';'), 0, 0).toStdString(); }

}  // namespace

// State of one installation across both transactions. A non-null job_ is what marks an
// installation as running.
struct PackageKitInstaller::Job {
  enum class Stage { Resolving, Installing };
  Stage stage = Stage::Resolving;
  std::vector<std::string> requested;
  // While resolving this holds every candidate once; resolved then narrows it to the requested
  // names.
  QStringList packageIds;                   // to install
  std::vector<std::string> installedNames;  // found installed already
  // Path of the transaction whose signals are connected, empty when there is none; unwatch and
  // cancel rely on that.
  QString transaction;
  // Kept from ErrorCode, because Finished brings only numbers.
  std::string error;
  Status status;
  Done done;
};

PackageKitInstaller::PackageKitInstaller(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // A service that stops (crashes, is restarted) never sends the Finished its
  // transaction waits for: without this the installation would wait forever.
  auto* service = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(service, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    if (job_) finish(false, "PackageKit stopped before the installation finished");
  });
}

// Destroying the installer during a job drops the job without calling its done.
PackageKitInstaller::~PackageKitInstaller() { unwatch(); }

QDBusConnection PackageKitInstaller::busAt(const std::string& address) {
  if (address.empty()) return QDBusConnection::systemBus();
  const QString text = QString::fromStdString(address);
  // Qt looks connections up by name, so the address is part of the name to keep two buses apart.
  return QDBusConnection::connectToBus(text, QStringLiteral("korvane-packagekit ") + text);
}

void PackageKitInstaller::checkAvailable(Available answer) {
  if (!bus_.isConnected()) {
    // Queued, so that the answer comes after checkAvailable has returned, as it does when the bus
    // is asked.
    QMetaObject::invokeMethod(
        this, [answer] { answer(false); }, Qt::QueuedConnection);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  auto* activatable = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(activatable, &QDBusPendingCallWatcher::finished, this, [this, answer](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<QStringList> names = *finished;
    // A service that is not running but can be started counts as available. If it is not listed,
    // or the list could not be had, the second question is whether it runs right now.
    if (!names.isError() && names.value().contains(kService)) return answer(true);
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kService;
    auto* owned = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(owned, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher* reply) {
      reply->deleteLater();
      QDBusPendingReply<bool> has = *reply;
      answer(!has.isError() && has.value());
    });
  });
}

void PackageKitInstaller::install(const std::vector<std::string>& packages, Status status, Done done) {
  if (job_) {
    if (done) done(false, "an installation is already running");
    return;
  }
  // With nothing to install, done is called before install returns.
  if (packages.empty()) {
    if (done) done(true, {});
    return;
  }
  // Set before the first call goes out, so a second install is refused even while
  // CreateTransaction is unanswered.
  job_ = std::make_unique<Job>();
  job_->requested = packages;
  job_->status = std::move(status);
  job_->done = std::move(done);
  createTransaction([this](const QString& path) {
    QStringList names;
    for (const auto& name : job_->requested) names << QString::fromStdString(name);
    QDBusMessage resolve = QDBusMessage::createMethodCall(kService, path, kTransaction, QStringLiteral("Resolve"));
    resolve << QVariant::fromValue(kFilterNewest | kFilterArch) << names;
    callTransaction(resolve);
  });
}

// Opens a transaction, connects its signals and then hands its path to next, which sends the real
// request. Resolving and installing each need a transaction of their own.
void PackageKitInstaller::createTransaction(std::function<void(const QString& path)> next) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CreateTransaction"));
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, next](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *finished;
    if (!job_) return;
    if (reply.isError())
      return finish(false, "PackageKit did not start a transaction: " + reply.error().message().toStdString());
    const QString path = reply.value().path();
    // Connected before next sends its request, or the first signals could be missed.
    watch(path);
    // Lets PackageKit ask for the password through the desktop's polkit agent.
    QDBusMessage hints = QDBusMessage::createMethodCall(kService, path, kTransaction, QStringLiteral("SetHints"));
    hints << QStringList{QStringLiteral("interactive=true")};
    // The reply is not waited for: messages to one receiver keep their order, so the hint arrives
    // before the request, and a refused hint does not end the job.
    bus_.asyncCall(hints);
    next(path);
  });
}

void PackageKitInstaller::callTransaction(const QDBusMessage& call) {
  // A refused call (no right to install, a bad argument) never sends Finished.
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<> reply = *finished;
    if (reply.isError() && job_) finish(false, "PackageKit refused: " + reply.error().message().toStdString());
  });
}

void PackageKitInstaller::watch(const QString& path) {
  // Must come before the new path is stored, since disconnecting needs the old one.
  unwatch();
  job_->transaction = path;
  bus_.connect(kService, path, kTransaction, QStringLiteral("Package"), this, SLOT(onPackage(uint, QString, QString)));
  bus_.connect(kService, path, kTransaction, QStringLiteral("ErrorCode"), this, SLOT(onErrorCode(uint, QString)));
  bus_.connect(kService, path, kTransaction, QStringLiteral("Finished"), this, SLOT(onFinished(uint, uint)));
}

void PackageKitInstaller::unwatch() {
  if (!job_ || job_->transaction.isEmpty()) return;
  const QString path = job_->transaction;
  bus_.disconnect(kService, path, kTransaction, QStringLiteral("Package"), this,
                  SLOT(onPackage(uint, QString, QString)));
  bus_.disconnect(kService, path, kTransaction, QStringLiteral("ErrorCode"), this, SLOT(onErrorCode(uint, QString)));
  bus_.disconnect(kService, path, kTransaction, QStringLiteral("Finished"), this, SLOT(onFinished(uint, uint)));
  job_->transaction.clear();
}

void PackageKitInstaller::onPackage(uint info, const QString& packageId, const QString& summary) {
  if (!job_) return;
  // The same signal reports a match while resolving and progress while installing.
  if (job_->stage == Job::Stage::Resolving) {
    if (info == kInfoInstalled)
      job_->installedNames.push_back(packageName(packageId));
    else if (!job_->packageIds.contains(packageId))
      job_->packageIds << packageId;
    return;
  }
  if (job_->status) job_->status(packageName(packageId) + (summary.isEmpty() ? "" : ": " + summary.toStdString()));
}

void PackageKitInstaller::onErrorCode(uint, const QString& details) {
  if (job_) job_->error = details.toStdString();
}

void PackageKitInstaller::onFinished(uint exit, uint) {
  if (!job_) return;
  if (exit != kExitSuccess) {
    // A cancel is reported as such even when an error text was stored; that text comes next, and
    // the general sentence is used only without one.
    const std::string why = exit == kExitCancelled ? "the installation was cancelled"
                            : job_->error.empty()  ? "PackageKit could not install the packages"
                                                   : job_->error;
    return finish(false, why);
  }
  if (job_->stage == Job::Stage::Installing) return finish(true, {});
  resolved();
}

// Sorts the requested names into installed, installable and unknown. With clamav and clamdscan
// requested, clamav installed and one candidate "clamdscan;1.0;amd64;stable", only that id goes on
// to the second transaction. One unknown name fails the whole job before anything is installed.
void PackageKitInstaller::resolved() {
  std::string unknown;
  QStringList toInstall;
  for (const auto& name : job_->requested) {
    if (std::find(job_->installedNames.begin(), job_->installedNames.end(), name) != job_->installedNames.end())
      continue;
    // If the list has not grown after the candidates were searched, no source offers this name.
    const auto before = toInstall.size();
    for (const auto& id : job_->packageIds)
      if (packageName(id) == name) toInstall << id;
    if (toInstall.size() == before) unknown += (unknown.empty() ? "" : ", ") + name;
  }
  if (!unknown.empty()) return finish(false, "no package source offers " + unknown);
  job_->packageIds = toInstall;
  if (job_->packageIds.isEmpty()) return finish(true, {});
  job_->stage = Job::Stage::Installing;
  // A message left from resolving must not be given as the reason for a failed installation.
  job_->error.clear();
  if (job_->status) job_->status("installing " + job_->packageIds.join(QLatin1Char(' ')).toStdString());
  const QStringList ids = job_->packageIds;
  createTransaction([this, ids](const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kTransaction, QStringLiteral("InstallPackages"));
    call << QVariant::fromValue(kTransactionOnlyTrusted) << ids;
    callTransaction(call);
  });
}

// Only sends the request and keeps the job; done follows when Finished arrives with
// kExitCancelled.
void PackageKitInstaller::cancel() {
  if (!job_ || job_->transaction.isEmpty()) return;
  bus_.asyncCall(QDBusMessage::createMethodCall(kService, job_->transaction, kTransaction, QStringLiteral("Cancel")));
}

void PackageKitInstaller::finish(bool ok, const std::string& error) {
  // unwatch reads the path from job_, so it comes before the move. job_ is empty by the time done
  // runs, so done may start another installation.
  unwatch();
  auto job = std::move(job_);
  if (job && job->done) job->done(ok, error);
}

}  // namespace korvane::desktop
