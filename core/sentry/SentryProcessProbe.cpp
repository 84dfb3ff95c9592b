/*
 * Runs each process test as a job on the serial worker, keeping the blocking table read away from
 * the caller.
 */
#include "core/sentry/SentryProcessProbe.h"

#include "core/sentry/SentryProcesses.h"

namespace korvane::core {

void SentryProcessProbe::isSentryRunning(Answer answer) {
  worker_.run<bool>([] { return SentryProcesses::isSentryRunning(); }, std::move(answer));
}

void SentryProcessProbe::checkIfRunningApplication(std::string name, Answer answer) {
  // The job owns its name, since it can outlive this call.
  worker_.run<bool>([name = std::move(name)] { return SentryProcesses::checkIfRunningApplication(name); },
                    std::move(answer));
}

}  // namespace korvane::core
