// What the engine's definitions are worth: the one-file scan's summary read
// as the engine prints it, and the status line's note by state and age.
#include "core/engine/KVDefinitions.h"

#include "platform/base/StringTable.h"

#include <gtest/gtest.h>

namespace korvane::core {
namespace {

process::ExitStatus exited(int code) { return {process::ExitStatus::Kind::Exited, code}; }

// The count sits between other lines, so it has to be picked out by its label and not by its
// position.
const char* kSummary =
    "stdin: OK\n\n----------- SCAN SUMMARY -----------\nKnown viruses: 8708321\nEngine version: 1.4.6\n";

TEST(KVDefinitions, TheScanSaysHowManySignaturesTheEngineLoaded) {
  struct Case {
    const char* name;
    process::ExitStatus status;
    std::string output, error;
    std::optional<std::uint64_t> signatures;
    std::string engineError;
  };
  // No count at all gives nullopt, meaning unknown, while a failed load gives 0. The damaged file
  // shows the difference: its summary says 1 known virus, but the exit code is 2 and the load
  // failed, so 0 is expected. The expected error text comes without the "LibClamAV Error: " label.
  const Case cases[] = {
      {"loaded", exited(0), kSummary, "", 8708321u, ""},
      {"none in the folder", exited(2), "\n----------- SCAN SUMMARY -----------\nKnown viruses: 0\n",
       "LibClamAV Error: cli_loaddbdir: No supported database files found in /x\nERROR: Can't open file or directory\n",
       0u, "cli_loaddbdir: No supported database files found in /x"},
      {"a damaged file", exited(2), "Known viruses: 1\n",
       "LibClamAV Error: Can't load /x/bad.ndb: Malformed database\nERROR: Malformed database\n", 0u,
       "Malformed database"},
      {"a program that only answers its version", exited(64), "", "", std::nullopt, ""},
      {"killed", {process::ExitStatus::Kind::Signaled, 9}, "", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KVDefinitions found = KVDefinitions::fromScan(c.status, c.output, c.error);
    EXPECT_EQ(found.signatures, c.signatures);
    EXPECT_EQ(found.engineError, c.engineError);
  }
}

TEST(KVDefinitions, TheNoteSaysLocalOnlyOrHowOld) {
  const std::optional<std::int64_t> built = KVDefinitions::dateOfVersionLine(
      "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026");
  // Must stop the test here, because the loop below dereferences built.
  ASSERT_TRUE(built.has_value());
  // A line without its database part, and one whose third part is no date, both give no value
  // instead of a made-up day.
  EXPECT_FALSE(KVDefinitions::dateOfVersionLine("ClamAV 1.4.6").has_value());
  EXPECT_FALSE(KVDefinitions::dateOfVersionLine("ClamAV 1.4.6/27000/not a date").has_value());
  struct Case {
    const char* name;
    std::optional<std::uint64_t> signatures;
    bool versionLineHasDatabase;
    int daysLater;
    KVDefinitions::State state;
    std::string note;
  };
  const Case cases[] = {
      {"current", 100u, true, 1, KVDefinitions::State::Current, ""},
      {"at the limit", 100u, true, 7, KVDefinitions::State::Current, ""},
      {"old", 100u, true, 9, KVDefinitions::State::Old, strings::format("DEFS_DAYS_OLD", {9})},
      {"local only", 3u, false, 0, KVDefinitions::State::LocalOnly, strings::text("DEFS_LOCAL_ONLY")},
      {"none", 0u, true, 1, KVDefinitions::State::Missing, strings::text("DEFS_MISSING")},
      // An engine that said nothing: the version line decides, as before.
      {"unknown, official", std::nullopt, true, 1, KVDefinitions::State::Current, ""},
      {"unknown, no database", std::nullopt, false, 0, KVDefinitions::State::Missing, strings::text("DEFS_MISSING")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVDefinitions definitions;
    definitions.signatures = c.signatures;
    definitions.versionLineHasDatabase = c.versionLineHasDatabase;
    // Without a database part officialDate stays empty, so those rows have no age to judge.
    if (c.versionLineHasDatabase) definitions.officialDate = built;
    // The extra hour puts the check past the whole day: 7 days become 608400 seconds, more than 7
    // * 86400 = 604800, and must still count as Current. Nine days and one hour must read as 9 in
    // the note.
    definitions.checkedAt = *built + c.daysLater * 86400 + 3600;
    EXPECT_EQ(definitions.state(), c.state);
    // Old and LocalOnly definitions still count as usable; only Missing ones do not.
    EXPECT_EQ(definitions.usable(), c.state != KVDefinitions::State::Missing);
    EXPECT_EQ(definitions.note(), c.note);
    EXPECT_EQ(definitions.statusLine("v"),
              c.note.empty() ? "v" : strings::format("STATUS_WITH_DEFS_NOTE", {"v", c.note}));
  }
  // The rows above compare against the same string table and would pass with any wording, so the
  // English text is pinned once here.
  EXPECT_EQ(strings::format("DEFS_DAYS_OLD", {9}), "Definitions are 9 days old");
}

}  // namespace
}  // namespace korvane::core
