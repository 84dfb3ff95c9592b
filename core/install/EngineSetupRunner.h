#pragma once
// Runs the engine installer (libexec/korvane/korvane-engine-setup) without
// holding up the main thread: its output comes back line by line and its end
// once, both on the run loop. When the system's ClamAV programs are missing,
// the result names the Debian packages the installer asked for, so that the
// program can offer them (PackageKit, or the apt command as text).
//
//   core::EngineSetupRunner setup(runLoop);
//   setup.run({}, [this](const std::string& line) { console(line); },
//             [this](const core::EngineSetupResult& r) {
//               if (r.succeeded()) checkEngine();
//               else if (r.engineMissing()) offerPackages(r.missingPackages);
//               else showProblem(r.error);
//             });
#include "platform/runloop/RunLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::threads {
class SerialWorker;
}
namespace korvane::process {
class ChildProcess;
}

namespace korvane::core {

struct EngineSetupResult {
  static constexpr int kEngineMissingStatus = 3;  // the installer's "ClamAV is not installed"

  bool started = false;
  bool signaled = false;                     // ended by a signal (a stop, or a crash)
  bool timedOut = false;                     // ended because it outran the time limit
  int status = 0;                            // exit status, or the signal's number
  std::string error;                         // why it did not start, or the last line it printed on failure
  std::vector<std::string> missingPackages;  // for engineMissing(): Debian package names

  bool succeeded() const { return started && !signaled && status == 0; }
  bool engineMissing() const { return started && !signaled && status == kEngineMissingStatus; }
};

class EngineSetupRunner {
 public:
  using LineHandler = std::function<void(const std::string& line)>;
  using Finished = std::function<void(const EngineSetupResult& result)>;

  // How long the installer may run before it is stopped: it copies the
  // definitions, which takes seconds, not this long.
  static constexpr std::chrono::milliseconds kTimeLimit{std::chrono::minutes(10)};
  // After a stop at destruction, how long the installer has before SIGKILL.
  static constexpr std::chrono::milliseconds kGraceOnClose{std::chrono::seconds(2)};

  // program: the installer; by default the one in the suite's libexec folder.
  explicit EngineSetupRunner(RunLoop& loop, std::string program = defaultProgram());
  // Stops a running installer (SIGTERM, then SIGKILL after kGraceOnClose)
  // and waits for that; nothing more is delivered.
  ~EngineSetupRunner();
  EngineSetupRunner(const EngineSetupRunner&) = delete;
  EngineSetupRunner& operator=(const EngineSetupRunner&) = delete;

  // Runs the installer with args (for example "--prefix", DIR). Standard output
  // and standard error both become lines. A run asked for while one runs
  // follows it.
  void run(std::vector<std::string> args, LineHandler onLine, Finished onFinished);
  // Asks a running installer to stop (SIGTERM); its end is still delivered.
  void stop();
  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

  // <our executable's folder>/../libexec/korvane/korvane-engine-setup
  static std::string defaultProgram();
  // The package names after "apt install" in the installer's line; only names
  // Debian allows ([a-z0-9][a-z0-9+.-]+), so nothing else reaches an installer.
  static std::vector<std::string> packagesNamedIn(const std::string& output);
  // "sudo apt install clamav clamdscan", for a sheet's text.
  static std::string aptCommand(const std::vector<std::string>& packages);

 private:
  RunLoop& loop_;
  std::string program_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::atomic<std::chrono::milliseconds> timeLimit_{kTimeLimit};
  std::mutex mutex_;
  std::condition_variable ended_;  // running_ was reset
  std::shared_ptr<process::ChildProcess> running_;
  bool closing_ = false;
  std::unique_ptr<threads::SerialWorker> worker_;
};

}  // namespace korvane::core
