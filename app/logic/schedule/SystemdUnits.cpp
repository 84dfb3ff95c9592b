/*
 * Builds the text of the service and timer units and writes nothing to disk. execStartFor comes
 * first: it checks and quotes the runner's path, or returns the reason why it cannot be used. Its
 * value then goes to unitsFor, which inserts it as it stands, so it must already be quoted.
 */
#include "app/logic/schedule/SystemdUnits.h"

namespace korvane::app::systemd_units {
namespace {

constexpr const char* kHeader = "# Written by Korvane whenever its preferences are saved; changes here are replaced.\n";

// A double-quoted word. "$" is a variable only in arguments, so only there is it doubled.
std::string quotedWord(const std::string& text, bool argument) {
  // As an argument a$5% becomes "a$$5%%", as the executable "a$5%%".
  std::string word = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': word += "\\\\"; break;
      case '"': word += "\\\""; break;
      case '%': word += "%%"; break;
      case '$': word += argument ? "$$" : "$"; break;
      default: word += c;
    }
  }
  return word + "\"";
}

bool systemdCanNameExecutable(const std::string& path) { return path.find_first_of("\"'\\") == std::string::npos; }

}  // namespace

bool isUnitText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // The leading bits of the first byte give the length of the sequence; 0 marks a byte that
    // cannot start one, such as a lone 0x80.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xe  ? 3
                         : (byte >> 3) == 0x1e ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the first byte's share of the code point. For 0xc3 0xa9 the length is 2, 0xc3
    // & 0x1f gives 3, and (3 << 6) | 0x29 gives 0xe9.
    std::uint32_t code = length == 1 ? byte : byte & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kSmallest is indexed by length: 0xc0 0x80 decodes to 0, below the 0x80 a two-byte form must
    // reach, and is refused.
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

ExecStart execStartFor(const std::string& runner, const std::string& argument, const std::string& envProgram) {
  if (runner.empty() || runner[0] != '/') return {std::nullopt, "the runner's path is not absolute: " + runner};
  if (!isUnitText(runner))
    return {std::nullopt, "the runner's path holds a line break, a control character or bytes that are not UTF-8"};
  if (systemdCanNameExecutable(runner)) return {quotedWord(runner, false) + " " + quotedWord(argument, true), {}};
  // env(1) would take a first argument with "=" for a variable to set.
  if (runner.find('=') != std::string::npos)
    return {std::nullopt, "the runner's path holds both a quote or backslash and \"=\": " + runner};
  // env takes the executable's place, so its own path must pass the same tests as a runner named
  // directly.
  if (envProgram.empty() || envProgram[0] != '/' || !systemdCanNameExecutable(envProgram) || !isUnitText(envProgram))
    return {std::nullopt, "the runner's path holds a quote or backslash and env(1) was not found"};
  // The runner is an argument here, so its "$" is doubled, unlike in the direct case above.
  return {quotedWord(envProgram, false) + " " + quotedWord(runner, true) + " " + quotedWord(argument, true), {}};
}

Units unitsFor(const ScheduledJob& job, const std::vector<CalendarEntry>& entries, const std::string& execStart) {
  const std::string unitSection = std::string(kHeader) + "[Unit]\nDescription=" + job.description + "\n\n";
  Units units;
  // KillMode=process: the log the runner opens when done must outlive its job.
  units.service = unitSection + "[Service]\nType=oneshot\nKillMode=process\nExecStart=" + execStart + "\n";
  units.timer = unitSection + "[Timer]\n";
  for (const CalendarEntry& entry : entries)
    units.timer += "OnCalendar=" + schedule_calendar::onCalendarText(entry) + "\n";
  // WantedBy= makes "enable" create the link in timers.target.wants that removeUnitFilesOffline
  // deletes.
  units.timer += "Persistent=true\nUnit=" + job.serviceUnit() + "\n\n[Install]\nWantedBy=timers.target\n";
  return units;
}

}  // namespace korvane::app::systemd_units
