#pragma once
// SIGTERM and SIGINT as a Qt signal on the main thread: the handler only
// writes a byte to a pipe, which a socket notifier reads.
#include <QObject>

class QSocketNotifier;

namespace korvane::app {

class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void terminationRequested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvane::app
