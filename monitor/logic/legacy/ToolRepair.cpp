/*
 * Repairs a tool's permissions by running commands through pkexec, and hands back the path to run
 * or nothing. ensure() answers directly when no administrator is needed, none can help or consent
 * is refused; otherwise a task on worker_ runs the repair commands in order and checks the result.
 * That task and the destructor share Privileged, whose mutex guards child and ended, the two
 * fields through which a waiting pkexec is stopped.
 */
#include "monitor/logic/legacy/ToolRepair.h"

#include <mutex>
#include <vector>

#include "monitor/logic/legacy/ToolPermissions.h"
#include "platform/base/ProgramSearch.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"
#include "platform/process/ChildProcess.h"

namespace korvane::monitor {

// The pkexec that runs on the worker, where the loop's thread can end it.
struct ToolRepair::Privileged {
  std::mutex mutex;
  process::ChildProcess* child = nullptr;
  bool ended = false;

  // command as root: its exit status, or a negative value when it did not run.
  int run(const std::vector<std::string>& command) {
    const std::string pkexec = programs::find("pkexec");
    if (pkexec.empty()) {
      systemlog::write("pkexec is not installed; the fallback watcher cannot be repaired");
      return -1;
    }
    process::SpawnOptions options;
    options.output = process::Stream::Null;
    process::ChildProcess running;
    {
      // One lock covers the test of ended and the start, so end() either comes first and nothing
      // starts, or finds child set and can terminate it.
      std::lock_guard lock(mutex);
      if (ended) return -1;
      if (auto failure = running.start(pkexec, command, options)) {
        systemlog::write("pkexec: " + *failure);
        return -1;
      }
      child = &running;
    }
    std::string error;
    const process::ExitStatus status = running.waitForExit({}, [&](std::string_view chunk) {
      if (error.size() < 4096) error.append(chunk);
    });
    {
      // child must be cleared before running goes out of scope, or end() could reach a destroyed
      // object.
      std::lock_guard lock(mutex);
      child = nullptr;
    }
    if (!error.empty()) systemlog::write("pkexec: " + text::visibleText(error));
    // An end other than a normal exit is moved above 128, so a code of 15 gives 143 and cannot be
    // mistaken for success, which is 0.
    return status.exited() ? status.code : 128 + status.code;
  }

  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    if (child != nullptr) child->terminate();
  }
};

ToolRepair::Confirm ToolRepair::askingWith(desktop::Alerts& alerts) {
  return [&alerts] {
    desktop::Alert alert;
    alert.title = strings::text("SENTRY_ERROR");
    alert.message = strings::text("AUTH_PROMPT");
    alert.defaultButton = strings::text("CONTINUE");
    alert.alternateButton = strings::text("CANCEL");
    return alerts.runModal(alert) == desktop::alert_result::kDefault;
  };
}

ToolRepair::ToolRepair(RunLoop& loop, Confirm confirm)
    : confirm_(std::move(confirm)), privileged_(std::make_shared<Privileged>()), worker_(loop) {}

ToolRepair::~ToolRepair() {
  // Terminating the child covers only the current command; ended makes run() return -1 for a later
  // one, which ends the task's loop.
  privileged_->end();  // before the worker's destructor waits for its task
}

void ToolRepair::ensure(const std::string& tool, Done done) {
  const ToolPermissions::Inspection found = ToolPermissions::ensureAsUser(tool);
  if (found.verdict == ToolPermissions::Verdict::Good) return done(found.resolved);
  if (found.verdict != ToolPermissions::Verdict::NeedsAdministrator) return done(std::nullopt);
  if (!confirm_ || !confirm_()) {
    systemlog::write("The fallback watcher was not repaired; it is not used");
    return done(std::nullopt);
  }
  // The task holds copies and a share of Privileged instead of this, so it touches no member of
  // ToolRepair from the worker's thread.
  worker_.run<std::optional<std::string>>(
      [privileged = privileged_, commands = ToolPermissions::administratorRepair(found.resolved, found.attributes),
       resolved = found.resolved]() -> std::optional<std::string> {
        for (const auto& command : commands) {
          const int status = privileged->run(command);
          if (status != 0) {
            systemlog::write(text::format("Authentication failed (%d). Sorry!", {static_cast<long>(status)}));
            return std::nullopt;
          }
        }
        if (!ToolPermissions::fitAfterRepair(resolved)) return std::nullopt;
        return resolved;
      },
      std::move(done));
}

}  // namespace korvane::monitor
