#pragma once
// How one run of the engine ended, as every program shows it. Decided by
// EngineReport alone; this file only names the outcomes and carries the counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/ExitStatus.h"

namespace korvane::outcome {

enum class Verdict {
  Clean,       // everything asked for was scanned and nothing was found
  Infected,    // the engine found something (whatever else happened)
  Incomplete,  // the engine scanned, but some items could not be read or scanned
  NotScanned,  // the engine refused to start, had no definitions, or scanned nothing
  Stopped,     // we asked it to stop (or it outlived the time we gave it)
  Crashed,     // it was ended by a signal nobody here sent
};

struct ScanOutcome {
  Verdict verdict = Verdict::NotScanned;
  std::uint64_t scannedFiles = 0;  // the engine's own count when it printed its summary
  std::uint64_t scannedFolders = 0;
  std::uint64_t infectedFiles = 0;
  std::uint64_t unscannedItems = 0;  // items the engine could not read or scan
  bool countsFromSummary = false;    // the counts are the engine's summary, not ours
  // What went wrong, in words a user understands ("ClamAV refused the extra
  // option --max-filesize=20MB"); empty when nothing did.
  std::string problem;
  // The engine's own error lines, as it printed them (the first few).
  std::vector<std::string> engineErrors;
  process::ExitStatus status;

  // The engine looked at everything it was given: a verdict of no infection may be shown.
  bool cleanVerdict() const { return verdict == Verdict::Clean; }
  // Anything was scanned at all (the schedule runner records such a run).
  bool scannedAnything() const { return scannedFiles > 0 || scannedFolders > 0 || infectedFiles > 0; }
};

// The stored and printed names: "clean", "infected", "incomplete",
// "not scanned", "stopped", "crashed".
const char* verdictName(Verdict verdict);
std::optional<Verdict> verdictNamed(std::string_view name);

}  // namespace korvane::outcome
