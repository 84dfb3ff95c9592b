#pragma once
// One running instance per program and user session. The first instance owns
// a well-known name on the session bus (org.korvane.Korvane for korvane,
// org.korvane.Korvane.Korvane-Sentry for korvane-sentry); a later start finds
// it taken and hands its launch request to the owner instead:
//
//   int main(int argc, char** argv) {
//     auto operands = LaunchRequest::takeOperands(argc, argv);  // before Qt reads argv
//     QApplication app(argc, argv);
//     auto request = LaunchRequest::fromArguments(argc, argv, operands);
//     SingleInstance instance(identifiers::kApp);
//     if (!instance.claim(handlers)) return instance.handOff(request) ? 0 : 1;
//     ...
//
// The owner receives URLs through onUrl and files through onFiles (each as one
// event), and a bare start as onActivate. Without a session bus every start
// runs on its own.
#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "desktop/LaunchRequest.h"

namespace korvane::desktop {

class SingleInstance final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.korvane.Korvane.Instance")
 public:
  struct Handlers {
    std::function<void(const std::string& url)> onUrl;
    std::function<void(const std::vector<std::string>& files)> onFiles;
    std::function<void()> onActivate;  // bring the program forward
  };

  explicit SingleInstance(std::string serviceName, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is now the running instance (or there is no bus).
  bool claim(Handlers handlers);

  // In a later instance: gives the request to the running one (URLs, then the
  // files as one event; an empty request activates it). True when it took them.
  bool handOff(const LaunchRequest& request);
  // Only brings the running instance forward (the monitor's second start).
  bool activateRunning();

  const std::string& serviceName() const { return serviceName_; }

 public slots:  // the D-Bus interface
  Q_SCRIPTABLE void OpenUrl(const QString& url);
  Q_SCRIPTABLE void OpenFiles(const QList<QByteArray>& files);
  Q_SCRIPTABLE void Activate();

 private:
  bool callRunning(const QString& method, const QVariantList& arguments);

  std::string serviceName_;
  QDBusConnection bus_;
  Handlers handlers_;
  bool registered_ = false;
};

}  // namespace korvane::desktop
