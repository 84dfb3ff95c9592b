#pragma once
// ApplicationIcon for freedesktop desktops: the drawn image becomes the
// windows' icon (QApplication::setWindowIcon), and count and progress go out
// as the com.canonical.Unity.LauncherEntry Update signal, which the Plasma
// task manager, Dash to Dock / Ubuntu Dock, Plank and Latte show.
#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include "desktop/ports/ApplicationIcon.h"

namespace korvane::desktop {

class LauncherEntryIcon final : public QObject, public ApplicationIcon {
  Q_OBJECT
 public:
  static constexpr int kIconSize = 128;

  // standardIcon: by default the application's window icon when this is made.
  explicit LauncherEntryIcon(QString appUri = QStringLiteral("application://org.korvane.Korvane.desktop"),
                             QDBusConnection bus = QDBusConnection::sessionBus(), QIcon standardIcon = QIcon(),
                             QObject* parent = nullptr);

  // A badge needs the session bus a dock listens on.
  bool canShowBadge() const override { return bus_.isConnected(); }
  void showScanProgress(int percent) override;
  void showStandardIcon() override;
  void setBadgeCount(std::optional<std::int64_t> count) override;
  void setProgress(std::optional<double> fraction) override;

  // The standard image with the progress bar: a white frame outlined in black
  // 4 pixels above the bottom edge, its interior filled percent of its width
  // with the palette's highlight colour.
  static QImage drawProgressImage(const QImage& standard, int percent);

 private:
  void publish();

  QString appUri_;
  QDBusConnection bus_;
  QIcon standardIcon_;
  std::optional<std::int64_t> count_;
  std::optional<double> progress_;
};

}  // namespace korvane::desktop
