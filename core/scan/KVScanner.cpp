#include "core/scan/KVScanner.h"

#include "core/scan/ItemListFile.h"
#include "core/scan/KVDetectionConfirmer.h"
#include "core/scan/KVParallelScan.h"
#include "core/scan/KVScanOutputParser.h"
#include "core/engine/KVClamdConfig.h"
#include "core/scan/ScanArguments.h"
#include "core/scan/ScanProgressBatch.h"
#include "platform/base/EngineConfig.h"
#include "platform/base/EngineReport.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/clamd/ParallelClamdScan.h"
#include "platform/process/LineBuffer.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <thread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {
namespace {

// Ten hand-overs a second, as often as the window shows progress: each one
// wakes the main thread.
constexpr std::chrono::milliseconds kProgressInterval{100};
// How long a small chunk of the engine's output waits for more: each wake-up
// costs both programs more than the lines it brings, and a detection is still
// in the log well within a tenth of a second.
constexpr std::chrono::milliseconds kGatherOutput{20};
// The engine's output pipe: large enough that it never fills while output
// gathers, so the wait above never holds the engine up.
constexpr std::size_t kOutputPipeBytes = 1024 * 1024;
constexpr const char* kLogRule = "-------------------------------------------------------------------------------";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every item is handed over absolute: the engine then prints absolute paths
// only (which the output parser relies on), and no item can be read as an
// option, whatever it begins with.
std::string absoluteItem(const std::string& item) {
  if (item.empty() || item[0] == '/') return item;
  std::string folder(4096, '\0');
  if (getcwd(folder.data(), folder.size()) == nullptr) return "./" + item;
  folder.resize(folder.find('\0'));
  return (folder == "/" ? std::string() : folder) + "/" + item;
}

std::string defaultDateText(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

std::string join(const std::vector<std::string>& pieces, const char* separator) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

std::string describe(const std::vector<std::string>& args) {
  std::string text = "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i ? ", \"" : "\"") + args[i] + "\"";
  return text + ")";
}

}  // namespace

KVScanner::KVScanner(KVScannerDelegate& delegate, RunLoop& mainLoop)
    : delegate_(delegate),
      mainLoop_(mainLoop),
      delegateWantsUpdates_(delegate.wantScanStatusUpdates()),
      usingClamd_(delegate.useClamd()) {
  std::string locale = strings::currentLocale();
  locale = locale.substr(0, locale.find_first_of(".@"));
  dateFormatter_.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium,
                                                               icu::Locale::createCanonical(locale.c_str())));
}

KVScanner::~KVScanner() {
  stop();
  worker_.cancel();
  // An engine program that ignores SIGTERM must not keep the program from quitting.
  if (!worker_.waitUntilIdle(kGraceOnQuit)) {
    std::lock_guard lock(childMutex_);
    if (confirmer_ != nullptr) confirmer_->kill();
    if (unixTask_) unixTask_->kill();
  }
  worker_.join();
}

void KVScanner::start() { worker_.start(); }

void KVScanner::runScanOnFiles(std::vector<std::string> paths, bool withClamscan) {
  std::uint64_t scan;
  {
    std::lock_guard lock(childMutex_);
    scan = ++requested_;
  }
  worker_.post([this, paths = std::move(paths), scan, withClamscan] { runScan(paths, scan, withClamscan); });
}

bool KVScanner::stopRequestedFor(std::uint64_t scan) const {
  std::lock_guard lock(childMutex_);
  return scan <= stoppedThrough_;
}

bool KVScanner::suspendScan() {
  if (paused_) return false;
  std::lock_guard lock(childMutex_);
  if (parallel_) {
    parallel_->setPaused(true);
    return true;
  }
  return unixTask_ && unixTask_->suspend();
}

bool KVScanner::resumeScan() {
  if (!paused_) return false;
  std::lock_guard lock(childMutex_);
  if (parallel_) {
    parallel_->setPaused(false);
    return true;
  }
  return unixTask_ && unixTask_->resume();
}

bool KVScanner::pause() {
  if (paused_) {
    if (resumeScan()) paused_ = false;
  } else {
    if (suspendScan()) paused_ = true;
  }
  return paused_;
}

void KVScanner::stop() {
  std::lock_guard lock(childMutex_);
  stoppedThrough_ = requested_;
  endRunningScan();
}

void KVScanner::endRunningScan() {
  if (confirmer_ != nullptr) confirmer_->stop();
  if (parallel_) {
    parallel_->stop();
    paused_ = false;
  }
  if (!unixTask_) return;
  unixTask_->terminate();
  // A stopped process does not act on SIGTERM until it is continued.
  if (paused_) {
    unixTask_->resume();
    paused_ = false;
  }
}

std::string KVScanner::scanListTempFilePath() const {
  std::lock_guard lock(childMutex_);
  return scanListTempFilePath_;
}

std::string KVScanner::formattedDate(std::time_t when) const {
  if (!dateFormatter_) return defaultDateText(when);
  icu::UnicodeString text;
  dateFormatter_->format(static_cast<UDate>(when) * 1000.0, text);
  std::string utf8;
  return text.toUTF8String(utf8);
}

std::vector<std::string> KVScanner::itemsOfThisScan(const std::vector<std::string>& paths, bool& useListFile,
                                                    std::string& listText) {
  std::vector<std::string> items;
  for (const std::string& path : paths) items.push_back(absoluteItem(path));
  useListFile = delegate_.engineSupportsFileListFlag();
  if (!useListFile) return items;

  // The list file holds one item a line; a path with a line break in it
  // cannot go there, so such a scan hands every item over as an argument.
  std::vector<std::string> found;
  for (const std::string& item : items) {
    if (!endsWith(item, "savedSearch")) continue;
    if (auto files = delegate_.obtainFilesForSavedSearchAtPath(item)) {
      for (const std::string& file : *files) found.push_back(absoluteItem(file));
    }
  }
  // clamdscan cuts a list line at kLongestListLine bytes and reads the rest
  // as a name of its own: such an item goes as an argument too.
  const auto hasLineBreak = [](const std::string& path) {
    return path.find('\n') != std::string::npos || path.size() >= kLongestListLine;
  };
  if (std::any_of(items.begin(), items.end(), hasLineBreak) || std::any_of(found.begin(), found.end(), hasLineBreak)) {
    useListFile = false;
    items.insert(items.end(), found.begin(), found.end());
    return items;
  }
  listText = join(items, "\n");
  const std::string foundText = join(found, "\n");
  if (foundText.size() >= 3) listText += "\n" + foundText;
  return items;
}

void KVScanner::runThroughClamd(const std::vector<std::string>& paths, const std::string& socket, std::uint64_t scan,
                                std::time_t started) {
  std::vector<std::string> items;
  for (const std::string& path : paths) items.push_back(absoluteItem(path));
  // What the scan prints decides its outcome, by the same rules as clamscan's output.
  outcome::EngineReport::Options reportOptions;
  reportOptions.callerCountsDetections = true;
  outcome::EngineReport engineReport(reportOptions);
  std::mutex reportMutex;
  KVParallelScan::Context context{delegate_,
                                  mainLoop_,
                                  log_,
                                  delegateWantsUpdates_,
                                  [this, scan](std::shared_ptr<clamd::ParallelClamdScan> running) {
                                    std::lock_guard lock(childMutex_);
                                    parallel_ = std::move(running);
                                    // A stop that came before the scan ran still stops it.
                                    if (parallel_ && scan <= stoppedThrough_) parallel_->stop();
                                  },
                                  [&](std::string_view line, int kind) {
                                    using Line = clamd::ParallelClamdScan::Line;
                                    std::lock_guard lock(reportMutex);
                                    // Where clamscan prints them: its warnings on standard error.
                                    if (kind == static_cast<int>(Line::Warning)) {
                                      engineReport.addErrorLine(line);
                                    } else {
                                      engineReport.addOutputLine(line);
                                    }
                                    if (kind == static_cast<int>(Line::Found)) engineReport.addDetection();
                                  },
                                  [&](const std::string& problem) {
                                    std::lock_guard lock(reportMutex);
                                    engineReport.addEngineFailure(problem);
                                  }};
  process::ExitStatus status = KVParallelScan::run(items, socket, defaultDateText(started), context);
  paused_ = false;
  status.stopRequested = stopRequestedFor(scan);
  log_.writeRaw("\n");
  log_.close();
  if (delegateWantsUpdates_) mainLoop_.postAndWait([this] { delegate_.updateProgressWithPercentDone(100.0); });
  outcome::ScanOutcome result;
  {
    std::lock_guard lock(reportMutex);
    result = engineReport.outcome(status);
  }
  mainLoop_.postAndWait([this, result = std::move(result)] { delegate_.scanFinishedWithOutcome(result); });
}

bool KVScanner::clamdSocketIsLocal(const std::string& engine) const {
  const auto text = engineconfig::readFile(KVClamdConfig::pathForPrefix(engine));
  return text && engineconfig::localSocket(*text).has_value();
}

void KVScanner::reportAnswers(const ScanAnswers& answers) {
  mainLoop_.postAndWait([this, &answers] { delegate_.scanAnswered(answers); });
}

void KVScanner::runScan(const std::vector<std::string>& paths, std::uint64_t scan, bool withClamscan) {
  const bool usingClamd = usingClamd_ && !withClamscan;
  mainLoop_.postAndWait([this] { delegate_.scanStarted(); });
  logScans_ = delegate_.logScans();
  paused_ = false;
  {
    std::lock_guard lock(childMutex_);
    scanListTempFilePath_ = pathForTemporaryFileWithPrefix("Korvane");
  }
  const std::string listPath = scanListTempFilePath();
  if (const auto socket = usingClamd || withClamscan ? std::nullopt : delegate_.parallelScanSocket()) {
    log_.setLogging(logScans_);
    log_.open(delegate_.pathToScanLog());
    runThroughClamd(paths, *socket, scan, std::time(nullptr));
    return;
  }

  bool useListFile = false;
  std::string listText;
  std::vector<std::string> items = itemsOfThisScan(paths, useListFile, listText);
  const std::string engine = delegate_.enginePath().value_or(std::string());

  ScanArgumentSettings settings;
  settings.usingClamd = usingClamd;
  if (!usingClamd) {
    settings.exclusionStrings = delegate_.exclusionStrings();
    settings.exclusionStringsForRootVolScan = delegate_.exclusionStringsForRootVolScan();
    settings.quarantineFiles = delegate_.quarantineFiles();
    settings.quarantineLocation = delegate_.quarantineLocation();
    settings.scanEmailFiles = delegate_.scanEmailFiles();
  } else {
    settings.passFileDescriptors = !engine.empty() && clamdSocketIsLocal(engine);
  }
  settings.suppressSummary = delegate_.suppressSummary();
  settings.additionalCmdArgs = delegate_.additionalCmdArgs();
  std::vector<std::string> args = scanOptionArguments(settings, items);

  log_.setLogging(logScans_);
  log_.open(delegate_.pathToScanLog());
  const std::time_t now = std::time(nullptr);
  if (const auto reason = delegate_.parallelScanFallbackReason()) {
    mainLoop_.post([this, reason = *reason] { delegate_.appendToConsole(reason + "\n"); });
  }
  if (usingClamd) {
    log_.writeToLog(formattedDate(now));
  } else {
    log_.writeToLog(std::string(kLogRule) + "\n" + defaultDateText(now) + "\nItems to be scanned:\n");
  }

  bool listWritten = false;
  if (useListFile) {
    if (auto error = writeItemListFile(listPath, listText)) {
      systemlog::write(text::format("cannot write the scan's item list %@ (%@); handing the items over directly",
                                    {listPath, *error}));
    } else {
      listWritten = true;
    }
  }
  if (listWritten) {
    if (!usingClamd) log_.writeToLog(listText + "\n\n");
    args.push_back("--file-list=" + listPath);
  } else {
    args.insert(args.end(), items.begin(), items.end());
  }

  const std::string program = engine + (engine.empty() || engine.back() == '/' ? "" : "/") +
                              (usingClamd ? "bin/clamdscan" : "bin/clamscan");
  const std::vector<std::string> extraArgs = settings.additionalCmdArgs
                                                 ? splitAdditionalArguments(*settings.additionalCmdArgs)
                                                 : std::vector<std::string>();

  // Everything the engine prints goes to its report, which decides the outcome.
  outcome::EngineReport::Options reportOptions;
  reportOptions.extraOptions = extraArgs;
  reportOptions.callerCountsDetections = true;
  outcome::EngineReport engineReport(reportOptions);

  // A detection reaches the delegate once, whether read or confirmed.
  std::mutex reportedMutex;
  std::unordered_set<std::string> reported;
  KVScannerDelegate& delegate = delegate_;
  const auto report = [&](std::string_view line) {
    std::string detection = KVScanOutputParser::withoutUnofficial(line);
    {
      std::lock_guard lock(reportedMutex);
      if (!reported.insert(detection).second) return;
      engineReport.addDetection();
    }
    mainLoop_.post([&delegate, detection = std::move(detection)] { delegate.infectionFound(detection); });
  };

  // Doubtful detections go to the engine file by file, with the user's extra
  // options (a size limit, say) and without the walk.
  KVDetectionConfirmer::Settings checks;
  checks.program = program;
  checks.programIsClamdscan = usingClamd;
  if (usingClamd) {
    checks.options = extraArgs;
    if (settings.passFileDescriptors) checks.options.insert(checks.options.begin(), "--fdpass");
  } else {
    // The engine is handed links: moving or removing them would touch nothing.
    checks.options = withoutFileActions(extraArgs);
    checks.options.emplace_back(settings.scanEmailFiles ? "--scan-mail=yes" : "--scan-mail=no");
  }
  checks.clamdSocket = delegate_.ownClamdSocket();
  KVDetectionConfirmer confirmer(checks, report, [this] {
    log_.writeToLog(
        "Some names in this scan can be read more than one way; the files they may name are being "
        "checked again with the engine, one by one.");
  });

  const bool wantsUpdates = delegateWantsUpdates_;
  // The counter moves a file at a time; the screen needs the latest line only.
  const auto progress = ScanProgressBatch::make(mainLoop_, kProgressInterval,
                                                [&delegate](const std::string& latest, std::size_t lines) {
                                                  delegate.updateProgressWithMessage(latest);
                                                  for (std::size_t i = 0; i < lines; ++i) delegate.updateProgressBar();
                                                });
  KVScanOutputParser::Options reading;
  reading.items = items;
  reading.engineRemovesDetections = engineRemovesDetections(extraArgs);
  timespec engineStarted{};
  clock_gettime(CLOCK_REALTIME, &engineStarted);
  reading.engineStarted = engineStarted;
  KVScanOutputParser parser(
      KVScanOutputParser::Events{
          [&](std::string_view line) {
            if (wantsUpdates) progress->add(line);
          },
          [this](std::string_view text) { log_.writeToLog(text); },
          report,
          [&] {
            mainLoop_.post([&delegate, text = strings::text("DB_OUT_OF_DATE")] {
              delegate.appendToConsole("\n");
              delegate.appendToConsole(text);
            });
          },
          [&](std::vector<KVScanOutputParser::Candidate> candidates) { confirmer.add(std::move(candidates)); },
      },
      reading);
  // Standard error goes to the log whole; its lines are only looked at for
  // the note that the definitions are old.
  process::LineBuffer errorLines;
  const auto onErrorLine = [&](std::string_view line) {
    engineReport.addErrorLine(line);
    if (line.find("virus database is older than") == std::string_view::npos) return;
    mainLoop_.post([&delegate, text = strings::text("DB_OUT_OF_DATE")] {
      delegate.appendToConsole("\n");
      delegate.appendToConsole(text);
    });
  };

  // Which items the engine answers for; a folder is one it walks.
  std::vector<bool> folders;
  folders.reserve(items.size());
  for (const std::string& item : items) {
    struct stat info = {};
    folders.push_back(stat(item.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  }
  EngineAnswers answers(items, folders);
  process::LineBuffer outputLines;
  const auto onOutputLine = [&](std::string_view line) {
    engineReport.addOutputLine(line);
    answers.stdoutLine(line);
  };

  auto child = std::make_shared<process::ChildProcess>();
  process::SpawnOptions spawning;
  spawning.outputPipeBytes = kOutputPipeBytes;
  std::optional<KVScanFailure> failure;
  if (engine.empty()) {
    failure = KVScanFailure{"NoEngineFolder", "no engine folder"};
  } else if (auto error = child->start(program, args, spawning)) {
    failure = KVScanFailure{"EngineDidNotStart", *error};
  }
  if (failure) {
    systemlog::write(text::format(
        "Crashed with command line args %@. unixStandardOutputPipe is %@ nil. unixStandardErrorPipe is %@ nil.",
        {describe(args), "NOT", "NOT"}));
    if (listWritten) unlink(listPath.c_str());
    log_.writeRaw("\n");
    log_.close();
    reportAnswers(answers.finish(process::ExitStatus{process::ExitStatus::Kind::Signaled, SIGKILL}));
    mainLoop_.postAndWait([this, failure = *failure] { delegate_.scanCrashed(failure); });
    return;
  }
  {
    std::lock_guard lock(childMutex_);
    unixTask_ = child;
    confirmer_ = &confirmer;
    // A stop that came before the child ran still stops this scan.
    if (scan <= stoppedThrough_) endRunningScan();
  }

  // A chunk shorter than the reader's block emptied the pipe, so the next one
  // was printed after that read, which began after the chunk before it was
  // handled: a folder changed before then cannot have differed when the
  // engine printed it (a file the user's program quarantined meanwhile, say).
  constexpr std::size_t kReadBlock = 64 * 1024;  // what ChildProcess reads at most at a time
  // The gathering ends early once the pipe is half full: the engine never waits for us.
  const std::size_t enoughGathered = std::max<std::size_t>(child->outputPipeCapacity() / 2, kReadBlock);
  timespec printedAfter = engineStarted;
  timespec previousHandled = engineStarted;
  process::ExitStatus status = child->waitForExit(
      [&](std::string_view chunk) {
        if (chunk.empty()) return;
        parser.feed(chunk, printedAfter);
        outputLines.append(chunk, onOutputLine);
        // The engine writes a line at a time; a reader waiting on the pipe is
        // woken by each write, which costs the engine more than the line.
        // Letting a little output gather reads it in blocks instead.
        if (chunk.size() < 16384) child->waitForEndOrOutput(kGatherOutput, enoughGathered);
        if (chunk.size() < kReadBlock) printedAfter = previousHandled;
        clock_gettime(CLOCK_REALTIME, &previousHandled);
      },
      [&](std::string_view chunk) {
        if (chunk.empty()) return;
        log_.writeToLog(chunk);
        errorLines.append(chunk, [&](std::string_view line) {
          answers.stderrLine(line);
          onErrorLine(line);
        });
      });
  {
    std::lock_guard lock(childMutex_);
    unixTask_.reset();
  }
  paused_ = false;
  parser.finish();
  outputLines.finish(onOutputLine);
  errorLines.finish([&](std::string_view line) {
    answers.stderrLine(line);
    onErrorLine(line);
  });
  confirmer.finish();
  {
    std::lock_guard lock(childMutex_);
    confirmer_ = nullptr;
  }
  progress->flush();
  const KVDetectionConfirmer::Tally tally = confirmer.tally();
  if (tally.asked > 0 || tally.unchecked > 0) {
    std::string note = text::format(
        "Checked again with the engine: %lu files, %lu of them infected.",
        {static_cast<unsigned long>(tally.asked), static_cast<unsigned long>(tally.confirmed)});
    if (tally.unchecked > 0) {
      note += text::format(" Stopped before %lu more could be checked.", {static_cast<unsigned long>(tally.unchecked)});
    }
    log_.writeToLog(note);
  }
  status.stopRequested = stopRequestedFor(scan);

  if (listWritten) unlink(listPath.c_str());
  // The log is complete before anyone hears that the scan has ended.
  log_.writeRaw("\n");
  log_.close();
  if (delegateWantsUpdates_) mainLoop_.postAndWait([this] { delegate_.updateProgressWithPercentDone(100.0); });
  outcome::ScanOutcome result;
  {
    std::lock_guard lock(reportedMutex);
    result = engineReport.outcome(status);
  }
  reportAnswers(answers.finish(status));
  mainLoop_.postAndWait([this, result = std::move(result)] { delegate_.scanFinishedWithOutcome(result); });
}

}  // namespace korvane::core
