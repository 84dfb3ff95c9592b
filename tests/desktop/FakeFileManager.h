#pragma once
// Plays org.freedesktop.FileManager1 on its own connection to the test's bus.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace korvane::test {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  FakeFileManager();
  ~FakeFileManager() override;
  bool registered() const { return registered_; }

  QList<QStringList> shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId);

 private:
  QDBusConnection bus_;
  bool registered_ = false;
};

}  // namespace korvane::test
