/*
 * Turns a quarantine record into lines of text and back. serialize() writes a header line, one
 * key=value line per field and one Member line per entry of a held folder; parse() reads the same
 * form and gives no record at all when a required field is absent or malformed. The small helpers
 * come in pairs, so a change to how one writes a time or mode must be matched in the one that
 * reads it.
 */
#include "core/infected/QuarantineRecord.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "platform/fs/TrashInfo.h"
#include "platform/fs/UriEncoding.h"

namespace korvane::core {
namespace {

// The nanoseconds are padded to nine digits: 5 s and 70 ns give "5.000000070".
std::string timeText(const timespec& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec), time.tv_nsec);
  return text;
}

// The whole text must be the number: "12x", an empty text and a value too large for Number are all
// refused.
template <typename Number>
bool parseNumber(std::string_view text, Number& number, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return error == std::errc() && end == text.data() + text.size();
}

// The part after the dot is read as a count of nanoseconds, not as a decimal fraction, which works
// because timeText pads it: "5.000000070" gives 70. Without a dot the text is whole seconds.
bool parseTime(std::string_view text, timespec& time) {
  const auto dot = text.find('.');
  long long seconds = 0;
  long nanoseconds = 0;
  if (!parseNumber(text.substr(0, dot), seconds)) return false;
  if (dot != std::string_view::npos &&
      (!parseNumber(text.substr(dot + 1), nanoseconds) || nanoseconds < 0 || nanoseconds > 999999999))
    return false;
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = nanoseconds;
  return true;
}

// Octal digits of the full st_mode, file type included: a regular file with 0644 gives "100644",
// and serialize puts a 0 in front.
std::string modeText(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
  return text;
}

// Only the first three spaces separate parts (mode, accessed, modified); everything after them is
// the path. On failure member may be half filled, so the caller must discard it.
bool parseMember(std::string_view text, QuarantineRecord::Member& member) {
  std::string_view parts[3];
  for (auto& part : parts) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return false;
    part = text.substr(0, space);
    text.remove_prefix(space + 1);
  }
  unsigned mode = 0;
  const auto path = fs::percentDecode(text);
  if (!parseNumber(parts[0], mode, 8) || !parseTime(parts[1], member.accessed) ||
      !parseTime(parts[2], member.modified) || !path || path->empty())
    return false;
  member.mode = mode;
  member.relativePath = *path;
  return true;
}

}  // namespace

// timespec has no comparison of its own, so both of its fields are compared.
bool QuarantineRecord::Member::operator==(const Member& other) const {
  return relativePath == other.relativePath && mode == other.mode && accessed.tv_sec == other.accessed.tv_sec &&
         accessed.tv_nsec == other.accessed.tv_nsec && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

std::string QuarantineRecord::serialize() const {
  std::string text = std::string(kHeader) + "\n";
  const auto line = [&](const char* key, const std::string& value) { text += std::string(key) + "=" + value + "\n"; };
  line("Name", fs::percentEncodePath(name));
  line("Path", fs::percentEncodePath(foundPath));
  line("Detection", fs::percentEncodePath(detection));
  // parse takes the time from Held and does not use this line.
  line("QuarantineDate", fs::TrashInfo::formatDate(held));
  line("Held", std::to_string(static_cast<long long>(held)));
  line("Program", fs::percentEncodePath(program));
  line("Mode", "0" + modeText(mode));
  line("Owner", std::to_string(owner));
  line("Group", std::to_string(group));
  line("Accessed", timeText(accessed));
  line("Modified", timeText(modified));
  line("Size", std::to_string(size));
  if (!sha256.empty()) line("SHA256", sha256);
  for (const Member& member : members) {
    line("Member", "0" + modeText(member.mode) + " " + timeText(member.accessed) + " " + timeText(member.modified) +
                       " " + fs::percentEncodePath(member.relativePath));
  }
  return text;
}

std::optional<QuarantineRecord> QuarantineRecord::parse(std::string_view contents) {
  // File names and paths cannot contain a NUL byte, so contents with one are refused outright.
  if (contents.find('\0') != std::string_view::npos) return std::nullopt;
  std::map<std::string, std::string, std::less<>> fields;
  QuarantineRecord record;
  bool headerSeen = false;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    // The last line may lack its newline; the rest is then consumed whole and the loop ends.
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    // Split at the first equals sign, so a value may contain more of them.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "Member") {
      Member member;
      if (!parseMember(value, member)) return std::nullopt;
      record.members.push_back(std::move(member));
    } else {
      // A key given twice leaves it open which one holds.
      if (!fields.emplace(std::string(key), std::string(value)).second) return std::nullopt;
    }
  }
  // An absent key gives an empty string, while a value that cannot be decoded gives none.
  // Detection and Program may therefore be absent, but Name and Path must have text.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::string();
    return fs::percentDecode(found->second);
  };
  const auto name = text("Name");
  const auto path = text("Path");
  const auto detection = text("Detection");
  const auto program = text("Program");
  if (!headerSeen || !name || name->empty() || !path || path->empty() || !detection || !program) return std::nullopt;
  record.name = *name;
  record.foundPath = *path;
  record.detection = *detection;
  record.program = *program;
  // An absent key gives an empty view, which parseNumber refuses, so every number and time below
  // is required; SHA256 alone may be absent and stays empty. The views point into fields, which
  // must not change while they are used.
  const auto field = [&](const char* key) -> std::string_view {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string_view() : std::string_view(found->second);
  };
  long long held = 0;
  unsigned mode = 0;
  if (!parseNumber(field("Held"), held) || !parseNumber(field("Mode"), mode, 8) ||
      !parseNumber(field("Owner"), record.owner) || !parseNumber(field("Group"), record.group) ||
      !parseTime(field("Accessed"), record.accessed) || !parseTime(field("Modified"), record.modified) ||
      !parseNumber(field("Size"), record.size))
    return std::nullopt;
  record.held = static_cast<std::time_t>(held);
  record.mode = mode;
  record.sha256 = std::string(field("SHA256"));
  return record;
}

}  // namespace korvane::core
