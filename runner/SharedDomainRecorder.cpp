/*
 * Opens a fresh defaults handle for each call, sets all the pairs on it and commits them with one
 * synchronize. A failed commit is only logged, so the caller carries on without knowing.
 */
#include "runner/SharedDomainRecorder.h"

#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

namespace korvane::runner {

SharedDomainRecorder::SharedDomainRecorder(std::shared_ptr<prefs::DomainStore> store) : store_(std::move(store)) {}

void SharedDomainRecorder::record(const ResultValues& values) {
  prefs::UserDefaults shared(identifiers::kApp, store_);
  for (const auto& [key, value] : values) shared.set(key, value);
  if (auto error = shared.synchronize()) {
    systemlog::write(text::format("Could not record the scheduled job's result: %@", {*error}));
  }
}

}  // namespace korvane::runner
