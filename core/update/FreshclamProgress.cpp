/*
 * Translates single lines of freshclam's output into short phrases for the user and joins a phrase
 * with a percentage into a status line. phraseFor() recognises a line by its opening words or by a
 * fixed part within it, and cuts out the file name for databaseName() to shorten. Nothing is
 * remembered between calls.
 */
#include "core/update/FreshclamProgress.h"

#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

// "daily" of "daily-19876.cdiff", "daily.cld", "x.ndb" stays "x.ndb".
std::string databaseName(std::string_view file) {
  while (!file.empty() && file.back() == ' ') file.remove_suffix(1);
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // The character after the name must be "-" or ".", so "daily.cld" becomes "daily" while
  // "dailyextra.ndb" stays whole.
  for (const std::string_view official : {"daily", "main", "bytecode"}) {
    if (file.starts_with(official) && file.size() > official.size() &&
        (file[official.size()] == '-' || file[official.size()] == '.'))
      return std::string(official);
  }
  return std::string(file);
}

// The line must start with lead, which both callers test first. The word ends at a space or "[",
// so "daily.cvd[100%]" gives "daily.cvd".
std::string_view wordAfter(std::string_view line, std::string_view lead) {
  line.remove_prefix(lead.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line.substr(0, line.find_first_of(" ["));
}

}  // namespace

// Matching heeds case, and a leading space defeats the tests of opening words. No value means the
// line has no phrase of its own.
std::optional<std::string> FreshclamProgress::phraseFor(std::string_view line) {
  if (line.starts_with("ClamAV update process started")) return strings::text("UPDATE_PHRASE_CHECKING");
  if (line.starts_with("Downloading ")) {
    return strings::format("UPDATE_PHRASE_DOWNLOADING", {databaseName(wordAfter(line, "Downloading "))});
  }
  if (line.starts_with("Retrieving ")) {
    return strings::format("UPDATE_PHRASE_DOWNLOADING", {databaseName(wordAfter(line, "Retrieving "))});
  }
  if (line.starts_with("Trying to retrieve") || line.starts_with("Trying to download"))
    return strings::text("UPDATE_PHRASE_ASKING");
  if (line.starts_with("Trying again in")) return strings::text("UPDATE_PHRASE_RETRYING");
  if (line.starts_with("Giving up on")) return strings::text("UPDATE_PHRASE_GIVING_UP");
  if (line.starts_with("Testing database") || line.starts_with("Database test passed"))
    return strings::text("UPDATE_PHRASE_TESTING");
  if (const auto updated = line.find(" updated (version:"); updated != std::string_view::npos)
    return strings::format("UPDATE_PHRASE_INSTALLED", {databaseName(line.substr(0, updated))});
  if (const auto current = line.find(" is up-to-date"); current != std::string_view::npos) {
    std::string_view file = line.substr(0, current);
    // Nine characters are " database": "daily.cvd database is up-to-date" leaves "daily.cvd", then
    // "daily".
    if (file.ends_with(" database")) file.remove_suffix(9);
    return strings::format("UPDATE_PHRASE_CURRENT", {databaseName(file)});
  }
  return std::nullopt;
}

std::string FreshclamProgress::statusLine(double percent, const std::string& phrase) {
  // Clamped to 0 to 100 and cut, not rounded: 99.9 shows as 99, so 100 appears only once it is
  // reached.
  const long long whole = percent < 0 ? 0 : percent > 100 ? 100 : static_cast<long long>(percent);
  if (phrase.empty()) return strings::format("UPDATE_PROGRESS_PERCENT", {whole});
  return strings::format("UPDATE_PROGRESS", {whole, phrase});
}

}  // namespace korvane::core
