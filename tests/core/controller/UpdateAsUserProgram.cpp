// The core controller, run as whoever starts it (the test starts it as an
// unprivileged user), printing what it hears, one line each. It finds the
// engine among the system candidate given, then
//   update-as-user SYSTEM_PREFIX ROUTE_TABLE          as the main application:
//     updates the definitions and checks the engine again;
//   update-as-user SYSTEM_PREFIX ROUTE_TABLE clamd    as the monitor: has its
//     clamd started, then quits it.
#include <cstdio>
#include <string>

#include "core/controller/KVUtils.h"
#include "platform/base/Identifiers.h"
#include "platform/runloop/EventLoop.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is normally buffered in full, so without the flush the lines already said
  // would be lost if the process were killed.
  std::fflush(stdout);
}

// The flags print as 0 or 1. The test matches the whole line, for example "abilities /x update=0
// clamd=0 perUser=0 setsUp=1", so the order and spelling here must change together with it.
std::string describe(const core::KVEngineAbilities& a) {
  return "abilities " + a.enginePath + " update=" + std::to_string(a.canUpdateDefinitions) +
         " clamd=" + std::to_string(a.canRunClamd) + " perUser=" + std::to_string(a.perUserEngine) +
         " setsUp=" + std::to_string(a.updateSetsUpPerUserEngine);
}

// Prints what it hears and counts it by kind. main() turns the loop until a counter reaches the
// value it waits for, so each line is printed before its counter moves.
class PrintingDelegate : public core::KVUtilsDelegate {
 public:
  void scanStarted() override {}
  void scanFinishedWithStatus(const process::ExitStatus&) override {}
  void scanCrashed(const std::string&, const std::string&) override {}
  void infectionFound(const std::string&, const std::string&) override {}
  // Any of three callbacks settles an engine check: no engine, an engine found, or definitions
  // that need an update. All three raise the same counter.
  void engineNotFound() override { outcome("engineNotFound"); }
  void engineFoundWithVersionString(const std::string&) override { outcome("engineFound"); }
  void needToUpdateDB() override { outcome("needToUpdateDB"); }
  void engineAbilitiesChanged(const core::KVEngineAbilities& abilities) override { say(describe(abilities)); }
  void updateStarted() override { say("updateStarted"); }
  void updateFinishedWithStatus(const process::ExitStatus& status) override {
    say("updateFinished code=" + std::to_string(status.code) + " signaled=" + std::to_string(status.signaled()) +
        " stopRequested=" + std::to_string(status.stopRequested));
    ++updates;
  }
  void updateProgressWithMessage(const std::string& message) override { say("message " + message); }
  bool wantUpdatePercentages() override { return true; }
  void clamdStarted() override { daemon("clamdStarted"); }
  void clamdAlreadyRunning() override { daemon("clamdAlreadyRunning"); }
  void clamdFailedToStart() override { daemon("clamdFailedToStart"); }
  void clamdQuit(bool stopped) override { daemon(stopped ? "clamdQuit stopped" : "clamdQuit still running"); }
  bool useClamd() override { return monitor; }

  bool monitor = false;
  int outcomes = 0;
  int updates = 0;
  int daemonReports = 0;

 private:
  // Start and quit reports share one counter: the start brings it to 1, whether it succeeded or
  // not, and the quit to 2.
  void daemon(const std::string& what) {
    say(what);
    ++daemonReports;
  }
  void outcome(const std::string& what) {
    say(what);
    ++outcomes;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 64;
  const std::string system = argv[1];
  EventLoop loop;
  PrintingDelegate delegate;
  delegate.monitor = argc == 4 && std::string(argv[3]) == "clamd";
  core::KVUtils::Environment environment;
  environment.programIdentifier = delegate.monitor ? identifiers::kSentry : identifiers::kApp;
  environment.application = {"korvane", "0.1.0"};
  environment.reachability = net::Reachability(argv[2], "/nonexistent");
  environment.systemVersionFile = "/nonexistent";
  environment.systemCandidates = {{system, system + "/log/freshclam.log"}};
  core::KVUtils utils(delegate, loop, std::move(environment));
  utils.setup();
  utils.checkEngine();
  if (!loop.runUntil([&] { return delegate.outcomes == 1; }, 120s)) return 2;
  say("enginePath " + utils.enginePath().value_or("-"));
  if (delegate.monitor) {
    // A controller that scans through clamd starts it itself once an engine
    // was found (a second request here would race that one).
    if (!loop.runUntil([&] { return delegate.daemonReports == 1; }, 180s)) return 5;
    say("enginePath " + utils.enginePath().value_or("-"));
    say(std::string("ownClamdRunning ") + (utils.isClamdRunning() ? "1" : "0"));
    utils.quitClamd();
    if (!loop.runUntil([&] { return delegate.daemonReports == 2; }, 60s)) return 6;
    return 0;
  }
  utils.updateDefs();
  if (!loop.runUntil([&] { return delegate.updates == 1; }, 240s)) return 3;
  say("enginePath " + utils.enginePath().value_or("-"));
  utils.checkEngine();
  if (!loop.runUntil([&] { return delegate.outcomes == 2; }, 120s)) return 4;
  return 0;
}
