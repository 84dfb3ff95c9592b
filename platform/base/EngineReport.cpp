/*
 * Sorts the engine's printed lines by their wording into counters, summary fields and problem
 * texts, and turns these into one ScanOutcome. Nothing is judged while lines arrive; outcome()
 * weighs what has been gathered so far against the exit status, in a ladder of cases where the
 * first match wins. Output lines also drive a small state: after the summary rule they are read as
 * summary fields until one does not fit. outcome() changes nothing in the report, so everything
 * must be fed in before it is called. combined() works on finished outcomes alone.
 */
#include "platform/base/EngineReport.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/base/StringTable.h"
#include "platform/base/VisibleText.h"

namespace korvane::outcome {
namespace {

constexpr std::string_view kSummaryRule = "----------- SCAN SUMMARY -----------";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How the engine ends its line about one file.
bool scannedFileLine(std::string_view line) {
  return endsWith(line, " FOUND") || endsWith(line, ": OK") || endsWith(line, ": Empty file");
}
bool failedItemLine(std::string_view line) {
  return endsWith(line, ": Access denied") || endsWith(line, ": Can't open directory.") || endsWith(line, " ERROR");
}

// Digits alone are accepted, so "12 files" gives none. The limit of 19 digits prevents overflow:
// the largest such number, 19 nines, is below 2^64.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "Key: value", the key words and blanks only: every line of a summary is one.
bool summaryLine(std::string_view line, std::string_view& key, std::string_view& value) {
  // The split is at the first ": ", so "Data scanned: 1.50 MB" gives the key "Data scanned". A
  // path before the colon fails the test below because of its "/".
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  key = line.substr(0, colon);
  const bool words = std::all_of(key.begin(), key.end(),
                                 [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' '; });
  if (!words) return false;
  value = line.substr(colon + 2);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return true;
}

std::string_view withoutPrefix(std::string_view line) {
  for (std::string_view prefix : {"LibClamAV Error: ", "ERROR: ", "WARNING: "}) {
    if (startsWith(line, prefix)) return line.substr(prefix.size());
  }
  return line;
}

// The option an engine's complaint names: "... for option --max-filesize",
// "unrecognized option `--bogus'", "invalid option -- 'q'".
std::string namedOption(std::string_view line) {
  // The 11 characters of "for option " are skipped and the name runs to the next blank or the
  // line's end. The quoted forms below need a closing quote.
  if (const std::size_t at = line.find("for option "); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + 11);
    return std::string(rest.substr(0, rest.find(' ')));
  }
  for (std::string_view opening : {"option `", "option '", "option -- '"}) {
    if (const std::size_t at = line.find(opening); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + opening.size());
      const std::size_t end = rest.find('\'');
      if (end != std::string_view::npos) return std::string(rest.substr(0, end));
    }
  }
  return {};
}

}  // namespace

// verdictNamed() reads these words back by exact comparison, and the preferences hold one for the
// latest scheduled run, so a changed word would no longer match a stored value.
const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Clean: return "clean";
    case Verdict::Infected: return "infected";
    case Verdict::Incomplete: return "incomplete";
    case Verdict::NotScanned: return "not scanned";
    case Verdict::Stopped: return "stopped";
    case Verdict::Crashed: return "crashed";
  }
  return "not scanned";
}

std::optional<Verdict> verdictNamed(std::string_view name) {
  for (Verdict verdict : {Verdict::Clean, Verdict::Infected, Verdict::Incomplete, Verdict::NotScanned, Verdict::Stopped,
                          Verdict::Crashed}) {
    if (name == verdictName(verdict)) return verdict;
  }
  return std::nullopt;
}

EngineReport::EngineReport(Options options) : options_(std::move(options)) {}

void EngineReport::keepError(std::string_view line) {
  if (errors_.size() < kErrorLinesKept) errors_.emplace_back(line);
}

void EngineReport::noteFatal(Fatal kind, std::string problem) {
  // The first specific reason stands; a general one never replaces it.
  if (fatal_ != Fatal::None && fatal_ != Fatal::Other) return;
  if (fatal_ == Fatal::Other && kind == Fatal::Other) return;
  fatal_ = kind;
  fatalProblem_ = std::move(problem);
}

// Where the engine names "--max-filesize" and the user typed "--max-filesize=abc", the whole typed
// option is returned. The added "=" keeps "--max" from matching it. An empty name stays empty,
// which addErrorLine() takes as a general complaint.
std::string EngineReport::refusedOptionText(std::string_view named) const {
  if (named.empty()) return {};
  for (const std::string& option : options_.extraOptions) {
    if (option == named || startsWith(option, std::string(named) + "=")) return option;
  }
  return std::string(named);
}

void EngineReport::addOutputLine(std::string_view line) {
  if (line == kSummaryRule) {
    summary_ = Summary{};
    summary_.seen = true;
    inSummary_ = true;
    return;
  }
  if (inSummary_) {
    std::string_view key, value;
    // The file endings are tested first because "notes: OK" would otherwise pass as a summary
    // field with the key "notes".
    if (!scannedFileLine(line) && !failedItemLine(line) && summaryLine(line, key, value)) {
      if (key == "Scanned files")
        summary_.files = number(value);
      else if (key == "Scanned directories")
        summary_.folders = number(value);
      else if (key == "Infected files")
        summary_.infected = number(value);
      else if (key == "Total errors")
        summary_.errors = number(value);
      return;
    }
    // Not the engine's summary after all (a name that looked like one).
    summary_ = Summary{};
    // The line goes on to the tests below and is counted like any other; later fields are not read
    // until another rule appears.
    inSummary_ = false;
  }
  if (endsWith(line, " FOUND")) {
    ++foundLines_;
    ++filesSeen_;
  } else if (scannedFileLine(line)) {
    ++filesSeen_;
  } else if (failedItemLine(line)) {
    // The item is left out of filesSeen_, so failed items alone do not make a run count as having
    // scanned something.
    ++unscannedLines_;
    keepError(line);
    if (firstItemProblem_.empty()) firstItemProblem_ = strings::format("ENGINE_ITEM_FAILED", {text::visibleText(line)});
  }
}

void EngineReport::addErrorLine(std::string_view line) {
  if (line.empty()) return;
  // Notes, not failures: old definitions, the engine's own warnings.
  if (startsWith(line, "LibClamAV Warning:") || contains(line, "virus database is older than")) return;
  keepError(line);
  // The missing first letter lets "nrecognized option" match with a capital or a small u.
  if (contains(line, "Can't parse command line options") || contains(line, "Incorrect argument format") ||
      contains(line, "nrecognized option") || contains(line, "Unknown option") || contains(line, "invalid option")) {
    const std::string option = refusedOptionText(namedOption(line));
    if (!option.empty()) {
      // A named option replaces the general complaint that follows or precedes it.
      if (fatal_ == Fatal::RefusedOptions && contains(fatalProblem_, option)) return;
      // Set directly, because noteFatal() would keep a general complaint or an earlier reason such
      // as missing definitions.
      fatal_ = Fatal::RefusedOptions;
      fatalProblem_ = strings::format("ENGINE_REFUSED_OPTION", {text::visibleText(option)});
    } else if (fatal_ != Fatal::RefusedOptions) {
      noteFatal(Fatal::RefusedOptions, strings::text("ENGINE_REFUSED_OPTIONS"));
    }
    return;
  }
  if (contains(line, "No supported database files") || contains(line, "cli_loaddbdir") || contains(line, "cl_load") ||
      contains(line, "Can't load") || contains(line, "database initialization")) {
    noteFatal(Fatal::NoDefinitions, strings::text("ENGINE_NO_DEFINITIONS"));
    return;
  }
  if (contains(line, "connect to clamd") || contains(line, "Could not connect") || contains(line, "Can't connect")) {
    noteFatal(Fatal::NoDaemon, strings::text("ENGINE_NO_DAEMON"));
    return;
  }
  if (startsWith(line, "WARNING: ") && endsWith(line, ": Can't access file")) {
    // Counts the item but gives no text, while the "No such file" branch below gives a text but
    // does not count. A path reported in both ways is therefore counted once.
    ++unscannedLines_;
    return;
  }
  if (endsWith(line, ": No such file or directory") && !startsWith(line, "ERROR") && !startsWith(line, "LibClamAV")) {
    const std::string_view path = line.substr(0, line.size() - std::string_view(": No such file or directory").size());
    if (firstItemProblem_.empty())
      firstItemProblem_ = strings::format("ENGINE_ITEM_MISSING", {text::visibleText(path)});
    return;
  }
  // Such a line alone does not change the verdict: outcome() uses its text just for a run that is
  // infected, incomplete or not scanned on other grounds.
  if (firstOtherError_.empty()) {
    firstOtherError_ = strings::format("ENGINE_ERROR", {text::visibleText(withoutPrefix(line))});
  }
}

void EngineReport::addDetection() { ++detections_; }
void EngineReport::addScannedFiles(std::uint64_t count) { extraScanned_ += count; }

void EngineReport::addUnscannedItem(std::string_view why) {
  ++extraUnscanned_;
  keepError(why);
  if (firstItemProblem_.empty()) firstItemProblem_ = std::string(why);
}

void EngineReport::addEngineFailure(std::string_view problem) {
  keepError(problem);
  noteFatal(Fatal::Other, std::string(problem));
}

ScanOutcome EngineReport::outcome(const process::ExitStatus& status) const {
  ScanOutcome out;
  out.status = status;
  out.engineErrors = errors_;
  // A rule followed by neither of these fields is treated as no summary, and the line counts are
  // used.
  const bool summary = summary_.seen && (summary_.files || summary_.infected);
  out.countsFromSummary = summary && summary_.files.has_value();
  out.scannedFiles = (summary && summary_.files ? *summary_.files : filesSeen_) + extraScanned_;
  out.scannedFolders = summary && summary_.folders ? *summary_.folders : 0;
  const std::uint64_t detections = options_.callerCountsDetections ? detections_ : std::max(detections_, foundLines_);
  // The larger figure is taken, not the sum, because the summary and the lines describe the same
  // files: a summary of 0 with one counted detection gives 1.
  out.infectedFiles = std::max(summary && summary_.infected ? *summary_.infected : 0, detections);
  // With 2 errors in the summary, 3 failed lines and 1 item from the caller this gives max(2, 3) +
  // 1 = 4.
  out.unscannedItems = std::max(summary && summary_.errors ? *summary_.errors : 0, unscannedLines_) + extraUnscanned_;

  // Folders count too, so a run over an empty folder, with 0 files and 1 folder in the summary,
  // can be clean.
  const bool scanned = out.scannedFiles > 0 || out.scannedFolders > 0;
  const auto firstOf = [](std::initializer_list<const std::string*> reasons) {
    for (const std::string* reason : reasons) {
      if (!reason->empty()) return *reason;
    }
    return std::string();
  };

  // Comes first because stopping a run can itself end it by a signal, which the next case would
  // call a crash.
  if (status.stopRequested || status.timedOut) {
    out.verdict = Verdict::Stopped;
  } else if (status.signaled()) {
    out.verdict = Verdict::Crashed;
    const char* name = strsignal(status.code);
    out.problem = strings::format("ENGINE_CRASHED", {status.code, name != nullptr ? name : "?"});
  } else if (fatal_ != Fatal::None && !scanned && out.infectedFiles == 0) {
    out.verdict = Verdict::NotScanned;
    // Reached when nothing was scanned or detected; otherwise the same reason becomes the problem
    // of an infected or incomplete run.
    out.problem = fatalProblem_;
  } else if (out.infectedFiles > 0 || status.code == 1) {
    out.verdict = Verdict::Infected;
    out.infectedFiles = std::max<std::uint64_t>(out.infectedFiles, 1);
    out.problem = firstOf({&fatalProblem_, &firstItemProblem_, &firstOtherError_});
  } else if (out.unscannedItems > 0 || status.code != 0 || fatal_ != Fatal::None) {
    out.problem = firstOf({&fatalProblem_, &firstItemProblem_, &firstOtherError_});
    if (scanned) {
      out.verdict = Verdict::Incomplete;
      // Exit status 2 with no failed item counted still shows one, so an incomplete run does not
      // report 0 items left out.
      out.unscannedItems = std::max<std::uint64_t>(out.unscannedItems, 1);
      if (out.problem.empty()) out.problem = strings::format("ENGINE_STATUS", {status.code});
    } else {
      out.verdict = Verdict::NotScanned;
      if (out.problem.empty()) out.problem = strings::text("ENGINE_NOTHING_SCANNED");
    }
  } else if (!scanned) {
    out.verdict = Verdict::NotScanned;
    out.problem = strings::text("ENGINE_NOTHING_SCANNED");
  } else {
    out.verdict = Verdict::Clean;
  }
  return out;
}

ScanOutcome EngineReport::combined(const std::vector<ScanOutcome>& runs) {
  ScanOutcome all;
  all.problem = runs.empty() ? strings::text("ENGINE_NOTHING_SCANNED") : std::string();
  const auto any = [&](Verdict verdict) {
    return std::any_of(runs.begin(), runs.end(), [verdict](const ScanOutcome& run) { return run.verdict == verdict; });
  };
  for (const ScanOutcome& run : runs) {
    all.scannedFiles += run.scannedFiles;
    all.scannedFolders += run.scannedFolders;
    all.infectedFiles += run.infectedFiles;
    all.unscannedItems += run.unscannedItems;
    if (all.problem.empty()) all.problem = run.problem;
    for (const std::string& line : run.engineErrors) {
      if (all.engineErrors.size() < kErrorLinesKept) all.engineErrors.push_back(line);
    }
    // The last run that was not clean leaves its status; when all were clean the default one
    // stays.
    if (run.verdict != Verdict::Clean) all.status = run.status;
  }
  const bool scanned = std::any_of(runs.begin(), runs.end(),
                                   [](const ScanOutcome& run) { return run.scannedAnything(); });
  // Crashed and stopped come before the test for scanned, so a stopped run that did nothing is
  // still reported as stopped.
  if (any(Verdict::Infected)) {
    all.verdict = Verdict::Infected;
  } else if (any(Verdict::Crashed)) {
    all.verdict = Verdict::Crashed;
  } else if (any(Verdict::Stopped)) {
    all.verdict = Verdict::Stopped;
  } else if (!scanned) {
    all.verdict = Verdict::NotScanned;
  } else if (any(Verdict::Incomplete) || any(Verdict::NotScanned)) {
    all.verdict = Verdict::Incomplete;
    // A run that scanned nothing left at least its own item out.
    for (const ScanOutcome& run : runs) {
      // A run with its own count is already in the sum: of two runs not scanned, with 0 and 3
      // unscanned items, the first adds 1 here and the second nothing.
      if (run.verdict == Verdict::NotScanned && run.unscannedItems == 0) ++all.unscannedItems;
    }
  } else {
    all.verdict = Verdict::Clean;
  }
  return all;
}

}  // namespace korvane::outcome
