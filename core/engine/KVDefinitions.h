#pragma once
// What the engine's definitions are worth, as the engine itself says: how
// many signatures it loaded in a one-file scan of an empty input (asked once
// per engine check, on the checker's thread), and how old the official daily
// database is when the version line names one.
//
// "Usable" is one fact for every program: the engine ran and loaded at least
// one signature. Local signature files alone, a mirror's .cld or an offline
// main.cvd all count; only "no signature at all" does not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/ExitStatus.h"

namespace korvane::core {

struct KVDefinitions {
  // Older than this, the engine itself warns that its database is old.
  static constexpr int kOldAfterDays = 7;

  enum class State { Missing, LocalOnly, Current, Old };

  std::string enginePath;  // the engine prefix this is about
  // Signatures the engine loaded; none when it did not say (a program that
  // answers only its version, a scan that did not end).
  std::optional<std::uint64_t> signatures;
  // The engine's own words when it could load nothing usable.
  std::string engineError;
  // The version line named a definitions version ("ClamAV 1.4.6/27000/...").
  bool versionLineHasDatabase = false;
  // When the official daily database was built, and when this was asked (Unix seconds).
  std::optional<std::int64_t> officialDate;
  std::int64_t checkedAt = 0;

  bool usable() const;
  State state() const;
  // Whole days between the daily database's build and the check; 0 without one.
  int ageInDays() const;
  // What the status line adds after the engine's version: "" for current
  // definitions, "Definitions: local only", "Definitions are 9 days old".
  std::string note() const;
  // The engine's version text with the note, as both programs show it.
  std::string statusLine(const std::string& versionText) const;

  bool operator==(const KVDefinitions&) const = default;

  // Reads the one-file scan ("clamscan -" on an empty input): its summary's
  // "Known viruses:" count when the scan ran, 0 when the engine refused its
  // database (it exits 2, and its error line is kept), none when it said nothing.
  static KVDefinitions fromScan(const process::ExitStatus& status, std::string_view output, std::string_view error);
  // The date of a version line ("ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026"),
  // in the engine's local time; none without one.
  static std::optional<std::int64_t> dateOfVersionLine(std::string_view line);
};

}  // namespace korvane::core
