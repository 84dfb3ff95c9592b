#pragma once
// SIGTERM and SIGINT end the monitor the way its Quit does: the signal only
// writes a byte to a pipe, and the event loop runs quit from there.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvane::monitor {

class QuitOnSignal final : public QObject {
  Q_OBJECT
 public:
  explicit QuitOnSignal(std::function<void()> quit, QObject* parent = nullptr);
  ~QuitOnSignal() override;

 private:
  std::function<void()> quit_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvane::monitor
