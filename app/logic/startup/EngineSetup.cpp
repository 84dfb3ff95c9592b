/*
 * Runs the engine installer and sorts its result into ready, packages needed or failed. run passes
 * the installer's lines to the console and its result to ended, which builds the Outcome for the
 * caller. installPackagesThenRun goes through the package installer first and then enters run
 * again with the same callback. Both share running_, which keeps a second start out while one is
 * under way.
 */
#include "app/logic/startup/EngineSetup.h"

#include "platform/base/StringTable.h"

namespace korvane::app {

EngineSetup::EngineSetup(RunLoop& mainThread, Console& console, SystemPackages* packages, std::string installerProgram)
    : console_(console),
      packages_(packages),
      runner_(mainThread, installerProgram.empty() ? core::EngineSetupRunner::defaultProgram() : installerProgram) {}

void EngineSetup::run(Finished finished) {
  // A call during a run is dropped, and its finished is never called.
  if (running_) return;
  running_ = true;
  console_.appendToConsole(strings::text("ENGINE_INSTALL_STARTING"));
  runner_.run(
      {}, [this](const std::string& line) { console_.appendToConsole(line + "\n"); },
      [this, finished = std::move(finished)](const core::EngineSetupResult& result) { ended(result, finished); });
}

void EngineSetup::ended(const core::EngineSetupResult& result, Finished finished) {
  // Cleared before finished is called, so that the callback may start another run.
  running_ = false;
  Outcome outcome;
  if (result.succeeded()) {
    outcome.kind = Outcome::Kind::Ready;
    finished(outcome);
    return;
  }
  if (result.engineMissing() && !result.missingPackages.empty()) {
    outcome.kind = Outcome::Kind::NeedsPackages;
    outcome.packages = result.missingPackages;
    outcome.text = strings::format("ENGINE_NEEDS_PACKAGES", {core::EngineSetupRunner::aptCommand(outcome.packages)});
    if (packages_ == nullptr) {
      finished(outcome);
      return;
    }
    // The answer may come after this method has returned, so the lambda owns copies of outcome and
    // finished; mutable lets it fill in its copy.
    packages_->checkAvailable([outcome, finished](bool available) mutable {
      outcome.packageInstallerAvailable = available;
      finished(outcome);
    });
    return;
  }
  // outcome.kind is still Failed here, its initial value.
  outcome.text = result.error.empty() ? strings::text("ENGINE_INSTALL_FAILED")
                                      : strings::format("ENGINE_INSTALL_FAILED_BECAUSE", {result.error});
  console_.appendToConsole(outcome.text + "\n");
  finished(outcome);
}

void EngineSetup::installPackagesThenRun(const std::vector<std::string>& packages, Finished finished) {
  if (packages_ == nullptr || running_) return;
  running_ = true;
  console_.appendToConsole(strings::text("PACKAGES_INSTALL_STARTING"));
  packages_->install(
      packages, [this](const std::string& line) { console_.appendToConsole(line + "\n"); },
      [this, finished = std::move(finished)](bool ok, const std::string& error) {
        // This must come before run, which returns at once while running_ is set and would leave
        // the caller without an answer.
        running_ = false;
        if (ok) {
          run(finished);
          return;
        }
        Outcome outcome;
        outcome.text = strings::format("PACKAGES_INSTALL_FAILED", {error});
        console_.appendToConsole(outcome.text + "\n");
        finished(outcome);
      });
}

}  // namespace korvane::app
