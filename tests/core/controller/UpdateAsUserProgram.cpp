// The main application's controller, run as whoever starts it (the test starts
// it as an unprivileged user): finds the engine among the system candidate
// given, updates its definitions, checks the engine again, and prints what it
// heard, one line each.
//
//   update-as-user SYSTEM_PREFIX ROUTE_TABLE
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
  std::fflush(stdout);
}

std::string describe(const core::KVEngineAbilities& a) {
  return "abilities " + a.enginePath + " update=" + std::to_string(a.canUpdateDefinitions) +
         " clamd=" + std::to_string(a.canRunClamd) + " perUser=" + std::to_string(a.perUserEngine) +
         " setsUp=" + std::to_string(a.updateSetsUpPerUserEngine);
}

class PrintingDelegate : public core::KVUtilsDelegate {
 public:
  void scanStarted() override {}
  void scanFinishedWithStatus(const process::ExitStatus&) override {}
  void scanCrashed(const std::string&, const std::string&) override {}
  void infectionFound(const std::string&, const std::string&) override {}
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

  int outcomes = 0;
  int updates = 0;

 private:
  void outcome(const std::string& what) {
    say(what);
    ++outcomes;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string system = argv[1];
  EventLoop loop;
  PrintingDelegate delegate;
  core::KVUtils::Environment environment;
  environment.programIdentifier = identifiers::kApp;
  environment.application = {"korvane", "0.1.0"};
  environment.reachability = net::Reachability(argv[2], "/nonexistent");
  environment.systemVersionFile = "/nonexistent";
  environment.systemCandidates = {{system, system + "/log/freshclam.log"}};
  core::KVUtils utils(delegate, loop, std::move(environment));
  utils.setup();
  utils.checkEngine();
  if (!loop.runUntil([&] { return delegate.outcomes == 1; }, 120s)) return 2;
  say("enginePath " + utils.enginePath().value_or("-"));
  utils.updateDefs();
  if (!loop.runUntil([&] { return delegate.updates == 1; }, 240s)) return 3;
  say("enginePath " + utils.enginePath().value_or("-"));
  utils.checkEngine();
  if (!loop.runUntil([&] { return delegate.outcomes == 2; }, 120s)) return 4;
  return 0;
}
