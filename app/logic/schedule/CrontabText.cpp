/*
 * Works on a crontab as a list of lines and finds the schedule block by its two marker lines.
 * split cuts the table into the text before, the block and the text after, and join puts them
 * together again. lineFor and runs must agree on how a block line ends, since that ending is how a
 * job's lines are recognised later.
 */
#include "app/logic/schedule/CrontabText.h"

#include <array>

namespace korvane::app::crontab_text {
namespace {

// Lines with their line feeds; a last line without one gets one (crontab requires it).
std::vector<std::string> linesOf(const std::string& table) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < table.size()) {
    const auto end = table.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(table.substr(start) + "\n");
      break;
    }
    lines.push_back(table.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

bool isMarker(const std::string& line, const char* marker) {
  // Trailing blanks and a carriage return are ignored, leading ones are not: a marker followed by
  // two spaces still counts, an indented one does not.
  const auto end = line.find_last_not_of(" \t\r\n");
  return end != std::string::npos && line.compare(0, end + 1, marker) == 0;
}

bool isLegacyLine(const std::string& line) {
  static constexpr std::array<const char*, 5> kLegacy = {"no crontab for", "clamscan", "Tickrun scan", "freshclam",
                                                         "Tickrun update"};
  for (const char* text : kLegacy) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<Parts> split(const std::string& table) {
  Parts parts;
  enum { Before, Inside, After } where = Before;
  for (const std::string& line : linesOf(table)) {
    const bool begins = isMarker(line, kBlockBegin);
    const bool ends = isMarker(line, kBlockEnd);
    if (where == Inside) {
      if (begins) return std::nullopt;
      if (ends) {
        where = After;
        continue;
      }
      // linesOf ends each line with a line feed, so there is always one character to cut.
      parts.block.push_back(line.substr(0, line.size() - 1));
      continue;
    }
    if (ends || (begins && where == After)) return std::nullopt;
    if (begins) {
      where = Inside;
      parts.hadBlock = true;
      continue;
    }
    (where == Before ? parts.before : parts.after) += line;
  }
  if (where == Inside) return std::nullopt;
  return parts;
}

std::string join(const Parts& parts) {
  std::string table = parts.before;
  if (!parts.block.empty()) {
    table += std::string(kBlockBegin) + "\n";
    for (const std::string& line : parts.block) table += line + "\n";
    table += std::string(kBlockEnd) + "\n";
  }
  return table + parts.after;
}

std::string withoutLegacyLines(const std::string& table) {
  std::string kept;
  bool inside = false;
  for (const std::string& line : linesOf(table)) {
    // The begin marker is looked for before the filter and the end marker after it, so both marker
    // lines are kept with the block. Without an end marker, everything from the beginning marker
    // on is kept.
    if (isMarker(line, kBlockBegin)) inside = true;
    if (inside || !isLegacyLine(line)) kept += line;
    if (isMarker(line, kBlockEnd)) inside = false;
  }
  return kept;
}

std::optional<std::string> lineFor(const CalendarEntry& entry, const std::string& runner, const std::string& argument) {
  if (runner.empty() || runner[0] != '/') return std::nullopt;
  std::string quoted = "'";
  for (char c : runner) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
    // A quote cannot stand inside a single-quoted shell string, so it closes the string, adds an
    // escaped quote and opens it again: /opt/a'b becomes '/opt/a'\''b'.
    if (c == '\'')
      quoted += "'\\''";
    else if (c == '%')
      quoted += "\\%";
    else
      quoted += c;
  }
  return schedule_calendar::cronFields(entry) + " " + quoted + "' " + argument;
}

bool runs(const std::string& line, const std::string& argument) {
  // The closing quote is part of the ending, so "scan" does not match a line that ends in "'
  // rescan".
  const std::string ending = "' " + argument;
  return line.size() > ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace korvane::app::crontab_text
