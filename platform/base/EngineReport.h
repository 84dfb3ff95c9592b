#pragma once
// The one place where a run's outcome is decided (ScanOutcome.h names them).
// Fed everything the engine printed, line by line, on both streams, it takes
// the outcome from what the engine did, not from its exit status alone:
//
//   asked to stop (or out of time)         -> stopped, with what was done by then
//   a signal nobody sent                   -> crashed
//   options refused, no definitions, no
//   daemon, and nothing scanned            -> not scanned, with the engine's reason
//   a detection, or exit status 1          -> infected
//   an item unreadable, missing or failed,
//   or any other exit status               -> incomplete when anything was scanned,
//                                             else not scanned
//   nothing scanned at all                 -> not scanned
//   otherwise                              -> clean
//
// Counts are the engine's summary when it printed one (clamscan's "Scanned
// files", "Infected files", "Total errors"), else what its lines showed. A
// file name holding line breaks can make the report more careful, never
// clean: detections and the exit status always win over the summary.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ScanOutcome.h"
#include "platform/process/ExitStatus.h"

namespace korvane::outcome {

class EngineReport {
 public:
  struct Options {
    // The user's extra engine options, so a refused one can be named whole.
    std::vector<std::string> extraOptions;
    // The caller reports detections itself (addDetection), having read the
    // output with care; otherwise every line ending in " FOUND" counts.
    bool callerCountsDetections = false;
  };

  EngineReport() = default;
  explicit EngineReport(Options options);

  // A line of standard output / standard error, without its line feed.
  void addOutputLine(std::string_view line);
  void addErrorLine(std::string_view line);
  // For callers that read detections or walk the items themselves (clamd
  // sessions, the monitor's batches).
  void addDetection();
  void addScannedFiles(std::uint64_t count);
  void addUnscannedItem(std::string_view why);
  // The engine could not be used at all (no engine program, no socket...).
  void addEngineFailure(std::string_view problem);

  ScanOutcome outcome(const process::ExitStatus& status) const;

  // Several runs that make one job (the schedule's paths, one after another):
  // infected if any found something, crashed if one crashed, stopped if one
  // was stopped, incomplete if one did not look at everything while another
  // did, not scanned if none scanned anything, else clean. Counts add up; the
  // problem is the first run's that had one. None is not scanned.
  static ScanOutcome combined(const std::vector<ScanOutcome>& runs);

  static constexpr std::size_t kErrorLinesKept = 20;

 private:
  enum class Fatal { None, RefusedOptions, NoDefinitions, NoDaemon, Other };
  struct Summary {
    bool seen = false;
    std::optional<std::uint64_t> files, folders, infected, errors;
  };
  void keepError(std::string_view line);
  void noteFatal(Fatal kind, std::string problem);
  std::string refusedOptionText(std::string_view named) const;

  Options options_;
  Summary summary_;
  bool inSummary_ = false;
  std::uint64_t filesSeen_ = 0;
  std::uint64_t detections_ = 0;
  std::uint64_t foundLines_ = 0;
  std::uint64_t unscannedLines_ = 0;
  std::uint64_t extraScanned_ = 0;
  std::uint64_t extraUnscanned_ = 0;
  Fatal fatal_ = Fatal::None;
  std::string fatalProblem_;
  std::string firstItemProblem_;  // the first item that is missing or unreadable
  std::string firstOtherError_;
  std::vector<std::string> errors_;
};

}  // namespace korvane::outcome
