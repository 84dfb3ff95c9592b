#include "monitor/logic/legacy/ToolPermissions.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/ProgramSearch.h"
#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"
#include "platform/process/ChildProcess.h"
#include "platform/base/TextFormat.h"

namespace korvane::monitor {
namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

ToolPermissions::Verdict ToolPermissions::judge(const ToolAttributes& attributes, uid_t user) {
  if (!S_ISREG(attributes.mode) || (attributes.mode & S_IXUSR) == 0) return Verdict::Unusable;
  const bool ownerFine = attributes.owner == 0 || attributes.owner == user;
  if (ownerFine && (attributes.mode & kWritableByOthers) == 0) return Verdict::Good;
  // The user may change the mode of a file of their own, not its owner.
  if (attributes.owner == user && user != 0) return Verdict::UserCanRepair;
  return Verdict::NeedsAdministrator;
}

std::optional<ToolAttributes> ToolPermissions::read(const std::string& tool) {
  struct stat info = {};
  if (stat(tool.c_str(), &info) != 0) return std::nullopt;
  return ToolAttributes{info.st_uid, info.st_mode};
}

std::string ToolPermissions::describe(const ToolAttributes& attributes) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(attributes.mode));
  return "owner " + std::to_string(attributes.owner) + ", mode " + mode;
}

std::vector<std::vector<std::string>> ToolPermissions::administratorRepair(const std::string& tool,
                                                                           const ToolAttributes& attributes) {
  std::vector<std::vector<std::string>> commands;
  if (attributes.owner != 0) commands.push_back({"/usr/bin/chown", "root:root", "--", tool});
  commands.push_back({"/usr/bin/chmod", "go-w", "--", tool});
  return commands;
}

int ToolPermissions::runWithPkexec(const std::string& program, const std::vector<std::string>& args) {
  const std::string pkexec = programs::find("pkexec");
  if (pkexec.empty()) {
    systemlog::write("pkexec is not installed; the fallback watcher cannot be repaired");
    return -1;
  }
  std::vector<std::string> command{program};
  command.insert(command.end(), args.begin(), args.end());
  process::SpawnOptions options;
  options.output = process::Stream::Null;
  const auto done = process::runToEnd(pkexec, command, options);
  if (!done) return -1;
  if (!done->error.empty()) systemlog::write("pkexec: " + text::visibleText(done->error));
  return done->status.exited() ? done->status.code : 128 + done->status.code;
}

bool ToolPermissions::ensure(const std::string& tool, const PrivilegedRun& privileged,
                             const std::function<bool()>& confirm) {
  const auto attributes = read(tool);
  if (!attributes) {
    systemlog::write("The fallback watcher " + tool + " cannot be used: " + std::strerror(errno));
    return false;
  }
  switch (judge(*attributes, getuid())) {
    case Verdict::Good: systemlog::write("permissions look good..."); return true;
    case Verdict::Unusable:
      systemlog::write("The fallback watcher " + tool + " is no executable file (" + describe(*attributes) + ")");
      return false;
    case Verdict::UserCanRepair:
      systemlog::write(text::format("must repair attributes: %@", {describe(*attributes)}));
      if (chmod(tool.c_str(), attributes->mode & ~kWritableByOthers & 07777) != 0) {
        systemlog::write("Cannot repair " + tool + ": " + std::strerror(errno));
        return false;
      }
      systemlog::write("Permissions set accordingly");
      return true;
    case Verdict::NeedsAdministrator: break;
  }
  systemlog::write(text::format("must repair attributes: %@", {describe(*attributes)}));
  if (!confirm || !confirm()) {
    systemlog::write("The fallback watcher was not repaired; it is not used");
    return false;
  }
  for (const auto& command : administratorRepair(tool, *attributes)) {
    const int status = privileged(command[0], {command.begin() + 1, command.end()});
    if (status != 0) {
      systemlog::write(text::format("Authentication failed (%d). Sorry!", {static_cast<long>(status)}));
      return false;
    }
  }
  const auto repaired = read(tool);
  if (!repaired || judge(*repaired, getuid()) != Verdict::Good) {
    systemlog::write("The fallback watcher " + tool + " is still not safe to run; it is not used");
    return false;
  }
  systemlog::write("Authentication succeeded and permissions set accordingly");
  return true;
}

}  // namespace korvane::monitor
