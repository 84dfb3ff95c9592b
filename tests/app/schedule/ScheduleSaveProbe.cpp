// Saves the schedule once from the preferences of the environment's
// XDG_CONFIG_HOME, as korvane does after its preferences window is saved,
// and waits for the jobs to be written. For tests that must run the save as
// another user (CI runs as root, which may write anywhere).
//
//   schedule_save_probe UNIT_FOLDER RUNNER LOGS_FOLDER
#include <chrono>
#include <cstdio>

#include "app/logic/schedule/ScheduleController.h"
#include "core/prefs/KVPreferences.h"
#include "platform/base/Identifiers.h"
#include "platform/runloop/EventLoop.h"

using namespace korvane;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: schedule_save_probe UNIT_FOLDER RUNNER LOGS_FOLDER\n", stderr);
    return 2;
  }
  EventLoop loop;
  core::KVPreferences preferences(identifiers::kApp);
  bool done = false;
  {
    app::ScheduleController::Settings settings;
    settings.unitFolder = argv[1];
    settings.runner = argv[2];
    settings.logsFolder = argv[3];
    app::ScheduleController schedule(preferences, loop, nullptr, settings);
    schedule.saveSchedule([&] { done = true; });
    loop.runUntil([&] { return done; }, std::chrono::seconds(60));
  }
  return done ? 0 : 1;
}
