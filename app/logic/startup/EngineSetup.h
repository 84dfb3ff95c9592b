#pragma once
// Leads a user without an engine to a working one: the engine installer sets
// up the per-user engine; when the system's ClamAV programs are missing
// altogether it names the packages, which are offered through the package
// installer where there is one, or shown as the apt command otherwise; after
// the packages are in, the installer runs again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/startup/SystemPackages.h"
#include "app/logic/views/Console.h"
#include "core/install/EngineSetupRunner.h"

namespace korvane::app {

class EngineSetup {
 public:
  struct Outcome {
    enum class Kind { Ready, NeedsPackages, Failed };
    Kind kind = Kind::Failed;
    std::vector<std::string> packages;  // NeedsPackages
    bool packageInstallerAvailable = false;
    std::string text;  // for the sheet: why it failed, or the apt command
  };
  using Finished = std::function<void(const Outcome& outcome)>;

  // installerProgram: empty for the suite's own; packages may be missing.
  EngineSetup(RunLoop& mainThread, Console& console, SystemPackages* packages, std::string installerProgram = {});

  bool running() const { return running_; }
  // Runs the installer; its lines go to the console.
  void run(Finished finished);
  // Installs the named packages, then runs the installer again.
  void installPackagesThenRun(const std::vector<std::string>& packages, Finished finished);

 private:
  void ended(const core::EngineSetupResult& result, Finished finished);

  Console& console_;
  SystemPackages* packages_;
  core::EngineSetupRunner runner_;
  bool running_ = false;
};

}  // namespace korvane::app
