/*
 * Runs one scan through clamd on the calling thread and returns only when it has ended. It expands
 * saved searches, turns the delegate's settings into exclusions, then starts the scan with a
 * callback that sorts each printed line into log, detections and progress. Delegate calls that
 * change what the user sees are posted to the main loop, while settings are read directly. The
 * scan is published before it starts and withdrawn afterwards, so others can control it only in
 * between.
 */
#include "core/scan/KVParallelScan.h"

#include "core/scan/KVScanOutputParser.h"
#include "core/scan/ScanArguments.h"
#include "core/scan/ScanProgressBatch.h"
#include "platform/base/StringTable.h"
#include "platform/base/TextFormat.h"
#include "platform/clamd/ParallelClamdScan.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace korvane::core {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{100};
constexpr const char* kLogRule = "-------------------------------------------------------------------------------";

// Options that change nothing but what clamscan prints.
bool onlyChangesPrinting(const std::string& option) {
  // These can be ignored without altering the result, so they do not keep a scan from going
  // through clamd.
  static const std::unordered_set<std::string> kPrinting = {"--bell", "--no-summary", "-v", "--verbose"};
  return kPrinting.count(option) != 0;
}

}  // namespace

// Keeps the count between 1 and 64: 0 gives 1, 8 stays 8, and 96 gives 64.
unsigned KVParallelScan::sessionsFor(unsigned processors) { return std::clamp(processors, 1u, 64u); }

std::optional<std::string> KVParallelScan::optionsWithoutCounterpart(const std::vector<std::string>& extraArguments) {
  std::vector<std::string> refused;
  for (const std::string& option : extraArguments) {
    // From "-v" and "--foo" only "--foo" remains, and the caller gets that text. Several refused
    // options are joined by spaces; empty ones are skipped.
    if (!option.empty() && !onlyChangesPrinting(option)) refused.push_back(option);
  }
  if (refused.empty()) return std::nullopt;
  std::string list;
  for (const std::string& option : refused) list += (list.empty() ? "" : " ") + option;
  return list;
}

process::ExitStatus KVParallelScan::run(const std::vector<std::string>& items, const std::string& socket,
                                        const std::string& headerDate, Context context) {
  KVScannerDelegate& delegate = context.delegate;
  // Files found by a saved search are added behind the items, and the saved search itself stays in
  // the list. The loop walks items, not the growing copy, so appending cannot disturb it.
  std::vector<std::string> all = items;
  for (const std::string& item : items) {
    if (!item.ends_with("savedSearch")) continue;
    if (auto files = delegate.obtainFilesForSavedSearchAtPath(item))
      all.insert(all.end(), files->begin(), files->end());
  }

  // The exclusions clamscan would get for these settings, to be applied by our walk.
  ScanArgumentSettings settings;
  settings.exclusionStrings = delegate.exclusionStrings();
  settings.exclusionStringsForRootVolScan = delegate.exclusionStringsForRootVolScan();
  settings.quarantineFiles = delegate.quarantineFiles();
  settings.quarantineLocation = delegate.quarantineLocation();
  settings.scanEmailFiles = delegate.scanEmailFiles();

  std::string listed;
  for (const std::string& item : all) listed += item + "\n";
  context.log.writeToLog(std::string(kLogRule) + "\n" + headerDate + "\nItems to be scanned:\n" + listed + "\n");

  std::string error;
  auto exclusions = clamd::ClamscanExclusions::fromArguments(scanOptionArguments(settings, items), error);
  // Options that cannot be turned into exclusions end the run before any scanning, with exit code
  // 2. Scanning on without them would reach files the user has excluded.
  if (!exclusions) {
    if (context.engineFailed) context.engineFailed(error);
    context.log.writeToLog("ERROR: " + error);
    // The text is captured by value because run() may have returned when the main loop gets to it.
    // The delegate is captured by reference and must outlive whatever is posted.
    context.mainLoop.post([&delegate, error] { delegate.appendToConsole("\n" + error); });
    return process::ExitStatus{process::ExitStatus::Kind::Exited, 2};
  }

  clamd::ParallelClamdScan::Settings scanning;
  scanning.socketPath = socket;
  // The list is moved away here, so the log text above had to be built from it first.
  scanning.items = std::move(all);
  scanning.exclusions = std::move(*exclusions);
  // hardware_concurrency() may answer 0 when the number is unknown; that counts as one processor.
  scanning.sessions = sessionsFor(std::max(1u, std::thread::hardware_concurrency()));
  scanning.summary = !delegate.suppressSummary();

  std::mutex reportedMutex;
  std::unordered_set<std::string> reported;
  RunLoop& mainLoop = context.mainLoop;
  // Reports each detection once per run. Lines are compared after withoutUnofficial(), so two that
  // differ only in what it removes count as one. The lock covers the set alone and is released
  // before posting, so lines may come from several threads.
  const auto report = [&](std::string_view line) {
    std::string detection = KVScanOutputParser::withoutUnofficial(line);
    {
      std::lock_guard lock(reportedMutex);
      if (!reported.insert(detection).second) return;
    }
    mainLoop.post([&delegate, detection = std::move(detection)] { delegate.infectionFound(detection); });
  };
  // Scanned files can arrive far faster than the window needs them. The batch passes on the latest
  // line with the number gathered, and the bar is advanced once for each, so no step is lost when
  // the messages between are skipped.
  const auto progress = ScanProgressBatch::make(mainLoop, kProgressInterval,
                                                [&delegate](const std::string& latest, std::size_t lines) {
                                                  delegate.updateProgressWithMessage(latest);
                                                  for (std::size_t i = 0; i < lines; ++i) delegate.updateProgressBar();
                                                });
  const bool wantsUpdates = context.wantsUpdates;
  ScanLog& log = context.log;
  using Line = clamd::ParallelClamdScan::Line;
  const auto& printed = context.printed;
  // The callback uses locals of run() by reference, which holds because run() stays in this
  // function until the scan is over. A scanning line goes to progress alone and never to the log;
  // a found line is both logged and reported.
  auto scan = std::make_shared<clamd::ParallelClamdScan>(std::move(scanning), [&](Line kind, std::string_view line) {
    if (printed) printed(line, static_cast<int>(kind));
    if (kind == Line::Scanning) {
      if (wantsUpdates) progress->add(line);
      return;
    }
    // Lines of at most one character, such as blank ones, stay out of the log, though printed has
    // already received them.
    if (line.size() > 1) log.writeToLog(line);
    if (kind == Line::Found) report(line);
  });
  context.publish(scan);
  const int code = scan->run();
  context.publish(nullptr);
  // Hands over progress still waiting for its interval, so that it is posted before any failure
  // note.
  progress->flush();
  // A failure is told to the caller, the log and the console, and the scan's own exit code is
  // kept.
  if (const auto failure = scan->failure()) {
    if (context.engineFailed) context.engineFailed(*failure);
    const std::string note = text::format("The scan through clamd ended early: %@", {*failure});
    log.writeToLog(note);
    mainLoop.post([&delegate, note] { delegate.appendToConsole("\n" + note); });
  }
  // A stop ends the scan as it ends clamscan, whose SIGTERM it would have been.
  if (scan->stopped() && !scan->failure()) return process::ExitStatus{process::ExitStatus::Kind::Signaled, SIGTERM};
  return process::ExitStatus{process::ExitStatus::Kind::Exited, code};
}

}  // namespace korvane::core
