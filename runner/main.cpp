// tickrun: started by the scheduled jobs with "scan" or "update". One source,
// two builds: KORVANE_TICKRUN_ISO_DATE selects the fixed header date form.
#include <csignal>
#include <string>
#include <vector>

#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/logs/LogNames.h"
#include "platform/prefs/UserDefaults.h"
#include "runner/ChildProgramLauncher.h"
#include "runner/FreedesktopActions.h"
#include "runner/HeaderDate.h"
#include "runner/ScheduleRunner.h"
#include "runner/SharedDomainRecorder.h"

#ifndef KORVANE_TICKRUN_NAME
#define KORVANE_TICKRUN_NAME "tickrun"
#endif

namespace {

#ifdef KORVANE_TICKRUN_ISO_DATE
constexpr auto kDateForm = korvane::runner::HeaderDateForm::Iso;
#else
constexpr auto kDateForm = korvane::runner::HeaderDateForm::LocaleMedium;
#endif

// The runner's own domain; it holds nothing, but reads look there first.
constexpr const char* kRunnerIdentifier = "org.korvane.Korvane.tickrun";

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  systemlog::setProgramName(KORVANE_TICKRUN_NAME);
  // The engine's output is passed on to ours; a closed one must not end the run.
  std::signal(SIGPIPE, SIG_IGN);

  auto store = prefs::DomainStore::shared();
  auto defaults = std::make_shared<prefs::UserDefaults>(kRunnerIdentifier, store);
  defaults->addSuite(identifiers::kApp);

  runner::SharedDomainRecorder recorder(store);
  runner::ChildProgramLauncher launcher;
  runner::FreedesktopActions desktop;
  runner::ScheduleRunner scheduleRunner({
      [defaults](const std::string& key) { return defaults->object(key); },
      recorder,
      launcher,
      desktop,
      [] { return runner::HeaderDate::now(kDateForm); },
      paths::logsFolder() + "/" + logs::kMainScanLogName,
  });
  return scheduleRunner.run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
