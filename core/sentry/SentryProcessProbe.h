#pragma once
// The process tests of SentryProcesses off the main thread: each question is
// answered on the run loop, in the order asked. Answers still on their way
// when the probe is destroyed are dropped.
//
//   SentryProcessProbe probe(runLoop);
//   probe.isSentryRunning([this](bool running) { updateMonitorMenuItem(running); });
//   probe.checkIfRunningApplication("korvane-sentry", [this](bool running) { ... });
#include "platform/threads/SerialWorker.h"

#include <functional>
#include <string>

namespace korvane::core {

class SentryProcessProbe {
 public:
  using Answer = std::function<void(bool running)>;

  explicit SentryProcessProbe(RunLoop& loop) : worker_(loop) {}

  void isSentryRunning(Answer answer);
  void checkIfRunningApplication(std::string name, Answer answer);

 private:
  threads::SerialWorker worker_;
};

}  // namespace korvane::core
