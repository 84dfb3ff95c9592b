/*
 * Finds a clamd that answers for an engine prefix, then scans one path through it in several
 * sessions. Each line the scan reports goes to the engine report, and those worth keeping also to
 * the log. The report then turns the lines, any failure and the exit code into the outcome. An
 * empty result means that no outcome was reached here.
 */
#include "runner/DaemonScan.h"

#include "platform/base/EngineConfig.h"
#include "platform/base/EngineReport.h"
#include "platform/base/SystemLog.h"
#include "platform/clamd/ParallelClamdScan.h"
#include "platform/logs/LogAppender.h"
#include "platform/net/UnixSocketExchange.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace korvane::runner {
namespace {

std::string clamdConfigFor(const std::string& prefix) {
  // For example, "/opt/engine" gives "/opt/engine/etc/clamd.conf".
  return prefix == "/usr" ? "/etc/clamav/clamd.conf" : prefix + "/etc/clamd.conf";
}

}  // namespace

std::optional<std::string> DaemonScan::servingSocket(const std::string& prefix) {
  const auto config = engineconfig::readFile(clamdConfigFor(prefix));
  if (!config) return std::nullopt;
  const auto socket = engineconfig::localSocket(*config);
  if (!socket) return std::nullopt;
  // The z form of a clamd command ends in a NUL, which is pushed separately because a string built
  // from a literal stops at the first one.
  std::string ping = "zPING";
  ping.push_back('\0');
  const auto answer = net::UnixSocketExchange::run(*socket, ping, 16);
  if (!answer.succeeded() || !answer.reply.starts_with("PONG")) return std::nullopt;
  return socket;
}

std::optional<outcome::ScanOutcome> DaemonScan::run(const std::string& socket, const std::string& path,
                                                    const std::vector<std::string>& clamscanArguments,
                                                    const std::string& logPath) {
  if (std::find(clamscanArguments.begin(), clamscanArguments.end(), "--scan-mail=no") != clamscanArguments.end())
    return std::nullopt;
  std::string error;
  auto exclusions = clamd::ClamscanExclusions::fromArguments(clamscanArguments, error);
  if (!exclusions) {
    systemlog::write("scheduled scan through clamd: " + error + "; scanning with clamscan");
    return std::nullopt;
  }
  clamd::ParallelClamdScan::Settings settings;
  settings.socketPath = socket;
  // clamscan gets "./-name" for a path that begins with "-"; we open it ourselves.
  settings.items = {path};
  settings.exclusions = std::move(*exclusions);
  // hardware_concurrency() may answer 0 when the count is unknown; that becomes one session.
  settings.sessions = std::max(1u, std::thread::hardware_concurrency());

  logs::LogAppender log;
  log.open(logPath);  // the header before it made the log; without one the scan goes on unlogged
  outcome::EngineReport::Options options;
  // Pairs with addDetection() below, called once for each Found line.
  options.callerCountsDetections = true;
  outcome::EngineReport report(options);
  using Line = clamd::ParallelClamdScan::Line;
  // The handler holds report and log by reference, so both are declared before the scan and
  // outlive it. A warning counts as an error line but is still logged.
  clamd::ParallelClamdScan scan(std::move(settings), [&](Line kind, std::string_view line) {
    if (kind == Line::Warning) {
      report.addErrorLine(line);
    } else {
      report.addOutputLine(line);
    }
    if (kind == Line::Found) report.addDetection();
    // As clamscan -ri --log= writes it: no progress, no clean files.
    if (kind == Line::Scanning || kind == Line::Clean) return;
    if (log.isOpen()) log.append(std::string(line) + "\n");
  });
  const int code = scan.run();
  // The failure must be added before outcome() is drawn from the report.
  if (const auto failure = scan.failure()) report.addEngineFailure(*failure);
  return report.outcome(process::ExitStatus{process::ExitStatus::Kind::Exited, code});
}

}  // namespace korvane::runner
