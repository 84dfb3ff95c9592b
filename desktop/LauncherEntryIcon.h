#pragma once
// ApplicationIcon for freedesktop desktops: the image becomes the windows'
// icon (QApplication::setWindowIcon), and count and progress go out as the
// com.canonical.Unity.LauncherEntry Update signal, which the Plasma task
// manager, Dash to Dock / Ubuntu Dock, Plank and Latte show.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "desktop/ApplicationIcon.h"

namespace korvane::desktop {

class LauncherEntryIcon final : public QObject, public ApplicationIcon {
  Q_OBJECT
 public:
  explicit LauncherEntryIcon(QString appUri = QStringLiteral("application://org.korvane.Korvane.desktop"),
                             QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  void setIconImage(const QImage& image) override;
  void setBadgeCount(std::optional<std::int64_t> count) override;
  void setProgress(std::optional<double> fraction) override;

 private:
  void publish();

  QString appUri_;
  QDBusConnection bus_;
  std::optional<std::int64_t> count_;
  std::optional<double> progress_;
};

}  // namespace korvane::desktop
