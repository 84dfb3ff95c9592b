/*
 * Defines the update and scan jobs as constants and builds their unit names from one label; a
 * changed name would leave the files written under the old one behind, since removal looks only
 * for the current names.
 */
#include "app/logic/schedule/ScheduledJob.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"

namespace korvane::app {

std::string ScheduledJob::label() const { return std::string(identifiers::kApp) + "." + name; }
std::string ScheduledJob::serviceUnit() const { return label() + ".service"; }
std::string ScheduledJob::timerUnit() const { return label() + ".timer"; }

// Built on the first call and kept until the program ends, so the job pointer in a JobPlan stays
// valid on the worker thread.
const ScheduledJob& ScheduledJob::scan() {
  static const ScheduledJob job{
      "clamscan", "scan", "Korvane scheduled scan", core::keys::kScheduledScanDays, core::keys::kScheduleScanTime,
      true};
  return job;
}

const ScheduledJob& ScheduledJob::update() {
  static const ScheduledJob job{"freshclam",
                                "update",
                                "Korvane scheduled definitions update",
                                core::keys::kScheduledUpdateDays,
                                core::keys::kScheduleUpdateTime,
                                false};
  return job;
}

}  // namespace korvane::app
