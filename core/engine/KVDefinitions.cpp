/*
 * Turns what clamscan prints into a verdict on the engine's definitions. The two static parsers
 * read the scan's output and the version line; the caller fills in the remaining fields. The
 * verdict is then worked out afresh on each call: statusLine() asks note(), note() asks state(),
 * and state() rests on usable() and ageInDays(). The version-line flag, the date and the check
 * time must therefore be set before these answers mean anything.
 */
#include "core/engine/KVDefinitions.h"

#include <ctime>

#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

constexpr std::string_view kKnownViruses = "Known viruses:";

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Calls each line of text until it answers true.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::uint64_t> knownViruses(std::string_view output) {
  std::optional<std::uint64_t> count;
  eachLine(output, [&](std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with(kKnownViruses)) return false;
    const std::string_view digits = trimmed(line.substr(kKnownViruses.size()));
    // Answering false moves on to the next line, so a summary line without a plain number is
    // passed over, not read as 0.
    if (digits.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    count = value;
    return true;
  });
  return count;
}

// The engine's last word on why it could not scan: its final "ERROR:" line,
// else its last library error.
std::string engineErrorIn(std::string_view error) {
  std::string found, library;
  eachLine(error, [&](std::string_view line) {
    line = trimmed(line);
    if (line.starts_with("ERROR:")) found = std::string(trimmed(line.substr(6)));
    if (line.starts_with("LibClamAV Error:")) library = std::string(trimmed(line.substr(16)));
    // Reading on to the end lets later lines overwrite earlier ones, which leaves the last of each
    // kind.
    return false;
  });
  // That one message names no cause, so a library error replaces it when there is one.
  return found.empty() || found == "Can't open file or directory" ? (library.empty() ? found : library) : found;
}

}  // namespace

// A loaded count outranks the version line: 0 signatures is unusable even when a database version
// is named.
bool KVDefinitions::usable() const { return signatures ? *signatures > 0 : versionLineHasDatabase; }

KVDefinitions::State KVDefinitions::state() const {
  if (!usable()) return State::Missing;
  if (!versionLineHasDatabase) return State::LocalOnly;
  // Only whole days count: 7 days and 23 hours is still Current, 8 full days is Old.
  return ageInDays() > kOldAfterDays ? State::Old : State::Current;
}

int KVDefinitions::ageInDays() const {
  // A clock set before the build date gives 0, not a negative age.
  if (!officialDate || checkedAt <= *officialDate) return 0;
  return static_cast<int>((checkedAt - *officialDate) / 86400);
}

std::string KVDefinitions::note() const {
  switch (state()) {
    case State::Missing: return strings::text("DEFS_MISSING");
    case State::LocalOnly: return strings::text("DEFS_LOCAL_ONLY");
    case State::Old: return strings::format("DEFS_DAYS_OLD", {ageInDays()});
    case State::Current: break;
  }
  return {};
}

std::string KVDefinitions::statusLine(const std::string& versionText) const {
  const std::string said = note();
  if (said.empty()) return versionText;
  if (versionText.empty()) return said;
  return strings::format("STATUS_WITH_DEFS_NOTE", {versionText, said});
}

KVDefinitions KVDefinitions::fromScan(const process::ExitStatus& status, std::string_view output,
                                      std::string_view error) {
  KVDefinitions definitions;
  const std::optional<std::uint64_t> count = knownViruses(output);
  // clamscan exits 0 for a clean input and 1 for a detection; either way the scan ran.
  const bool scanned = status.exited() && (status.code == 0 || status.code == 1);
  if (count && scanned) {
    definitions.signatures = *count;
  } else if ((count && status.exited() && status.code == 2) ||
             error.find("No supported database files found") != std::string_view::npos) {
    // It counted what it read, then refused to scan with it (a malformed file).
    definitions.signatures = 0;
  }
  // An unset count does not equal 0, so a scan that told nothing keeps no error and usable() falls
  // back to the version line.
  if (definitions.signatures == 0u) definitions.engineError = engineErrorIn(error);
  return definitions;
}

std::optional<std::int64_t> KVDefinitions::dateOfVersionLine(std::string_view line) {
  const auto first = line.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string date(trimmed(line.substr(second + 1)));
  std::tm parts{};
  const char* end = strptime(date.c_str(), "%a %b %e %H:%M:%S %Y", &parts);
  if (end == nullptr) return std::nullopt;
  // Lets mktime work out daylight saving; the zeroed field would claim standard time and shift
  // summer dates.
  parts.tm_isdst = -1;
  const std::time_t when = std::mktime(&parts);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(when);
}

}  // namespace korvane::core
