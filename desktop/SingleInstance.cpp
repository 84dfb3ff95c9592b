/*
 * Claims a bus name for the first process and turns later starts into D-Bus calls to it. claim
 * decides the role: when it returns false, handOff sends the request through callRunning, which
 * blocks for each reply. In the owner the calls arrive at OpenUrl, OpenFiles and Activate, which
 * queue the handlers stored by claim, so no handler runs until the event loop does.
 */
#include "desktop/SingleInstance.h"

#include "platform/base/SystemLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace korvane::desktop {
namespace {

const QString kPath = QStringLiteral("/org/korvane/Korvane/Instance");
const QString kInterface = QStringLiteral("org.korvane.Korvane.Instance");
constexpr int kCallTimeoutMs = 10000;

}  // namespace

SingleInstance::SingleInstance(std::string serviceName, QDBusConnection bus, QObject* parent)
    : QObject(parent), serviceName_(std::move(serviceName)), bus_(std::move(bus)) {
  // Both sides need this type registered: handOff sends the file list as it, and OpenFiles
  // receives it.
  qDBusRegisterMetaType<QList<QByteArray>>();
}

SingleInstance::~SingleInstance() {
  if (registered_) {
    bus_.unregisterService(QString::fromStdString(serviceName_));
    bus_.unregisterObject(kPath);
  }
}

bool SingleInstance::claim(Handlers handlers) {
  handlers_ = std::move(handlers);
  if (!bus_.isConnected()) {
    systemlog::write("no session bus; running without the single-instance check");
    return true;
  }
  // The object first, so a call that arrives right after the name is ours finds it.
  bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
  if (!bus_.registerService(QString::fromStdString(serviceName_))) {
    // The name belongs to another process, so this one withdraws its object and leaves registered_
    // false; the destructor then has nothing to release.
    bus_.unregisterObject(kPath);
    return false;
  }
  registered_ = true;
  return true;
}

bool SingleInstance::callRunning(const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(serviceName_), kPath, kInterface, method);
  call.setArguments(arguments);
  // The limit holds for each call, not the whole request: three URLs to an owner that does not
  // answer can take 30 seconds.
  QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  systemlog::write("the running instance did not take the request: " + reply.errorMessage().toStdString());
  return false;
}

bool SingleInstance::handOff(const LaunchRequest& request) {
  if (request.empty()) return activateRunning();
  bool ok = true;
  // The call stands left of &&, so one failure does not skip the later URLs: results of true,
  // false, true still mean three calls, and false at the end.
  for (const auto& url : request.urls) ok = callRunning(QStringLiteral("OpenUrl"), {QString::fromStdString(url)}) && ok;
  if (!request.files.empty()) {
    QList<QByteArray> files;
    // Paths travel as bytes because a D-Bus string must be UTF-8 and a Linux file name need not
    // be.
    for (const auto& file : request.files) files.append(QByteArray::fromStdString(file));
    ok = callRunning(QStringLiteral("OpenFiles"), {QVariant::fromValue(files)}) && ok;
  }
  return ok;
}

bool SingleInstance::activateRunning() { return callRunning(QStringLiteral("Activate"), {}); }

// Handlers run after the reply has gone, so a dialog they open cannot keep
// the second instance waiting.
void SingleInstance::OpenUrl(const QString& url) {
  QMetaObject::invokeMethod(
      this,
      [this, text = url.toStdString()] {
        if (handlers_.onUrl) handlers_.onUrl(text);
      },
      Qt::QueuedConnection);
}

void SingleInstance::OpenFiles(const QList<QByteArray>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) {
    if (!file.isEmpty()) paths.push_back(file.toStdString());
  }
  if (paths.empty()) return;
  QMetaObject::invokeMethod(
      this,
      [this, paths] {
        if (handlers_.onFiles) handlers_.onFiles(paths);
      },
      Qt::QueuedConnection);
}

void SingleInstance::Activate() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (handlers_.onActivate) handlers_.onActivate();
      },
      Qt::QueuedConnection);
}

}  // namespace korvane::desktop
