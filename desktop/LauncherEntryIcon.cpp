#include "desktop/LauncherEntryIcon.h"

#include <QApplication>
#include <QDBusMessage>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QVariantMap>

#include <algorithm>

namespace korvane::desktop {

LauncherEntryIcon::LauncherEntryIcon(QString appUri, QDBusConnection bus, QObject* parent)
    : QObject(parent), appUri_(std::move(appUri)), bus_(std::move(bus)) {}

void LauncherEntryIcon::setIconImage(const QImage& image) {
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void LauncherEntryIcon::setBadgeCount(std::optional<std::int64_t> count) {
  count_ = count;
  publish();
}

void LauncherEntryIcon::setProgress(std::optional<double> fraction) {
  if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
  progress_ = fraction;
  publish();
}

void LauncherEntryIcon::publish() {
  if (!bus_.isConnected()) return;
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count_.value_or(0)));
  properties.insert(QStringLiteral("count-visible"), count_.has_value());
  properties.insert(QStringLiteral("progress"), progress_.value_or(0.0));
  properties.insert(QStringLiteral("progress-visible"), progress_.has_value());
  auto signal = QDBusMessage::createSignal(QStringLiteral("/org/korvane/Korvane/LauncherEntry"),
                                           QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                           QStringLiteral("Update"));
  signal << appUri_ << properties;
  bus_.send(signal);
}

}  // namespace korvane::desktop
