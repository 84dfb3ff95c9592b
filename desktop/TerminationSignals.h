#pragma once
// SIGTERM and SIGINT end a program the way its own Quit does: the signal
// handler only writes a byte to a pipe, and the event loop runs the callback.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvane::desktop {

class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(std::function<void()> onTermination, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void()> onTermination_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvane::desktop
