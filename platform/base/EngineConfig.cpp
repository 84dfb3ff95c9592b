/*
 * Reads settings out of configuration text in two ways that do not agree. setting and settingLines
 * pass each line through settingLine, which drops blank and commented lines, then through
 * valueFor, which matches the first word. localSocket skips both and searches the raw line. The
 * results are copies, so they stay valid after the text is gone.
 */
#include "platform/base/EngineConfig.h"

#include "platform/base/RegularFile.h"

namespace korvane::engineconfig {
namespace {

constexpr std::size_t kLargestConfig = 1 << 20;
// The "\r" lets lines that end in "\r\n" be trimmed like the others.
constexpr std::string_view kBlanks = " \t\r";

// Calls onLine with each line, without its "\n".
template <typename OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t start = 0;
  // A final "\n" yields no extra empty line, but empty lines in between are passed on.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    onLine(text.substr(start, end - start));
    start = end + 1;
  }
}

// The value a line gives name, when its first word is name; the line starts
// with its first non-blank.
std::optional<std::string_view> valueFor(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() == name.size()) return std::nullopt;
  // A blank must follow the name, or "LocalSocketMode 660" would count as a value for
  // "LocalSocket".
  if (kBlanks.find(line[name.size()]) == std::string_view::npos) return std::nullopt;
  line.remove_prefix(name.size());
  const auto from = line.find_first_not_of(kBlanks);
  if (from == std::string_view::npos) return std::nullopt;
  const auto to = line.find_last_not_of(kBlanks);
  return line.substr(from, to - from + 1);
}

// A line without its leading blanks; none when it is blank or a comment.
std::optional<std::string_view> settingLine(std::string_view line) {
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
  return line.substr(first);
}

// Length in characters of UTF-8 text: the bytes that do not continue a sequence.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) { return files::readSmallRegularFile(path, kLargestConfig); }

std::optional<std::string> setting(std::string_view configText, std::string_view name) {
  std::optional<std::string> value;
  forEachLine(configText, [&](std::string_view raw) {
    const auto line = settingLine(raw);
    if (!line) return;
    // Later lines overwrite earlier ones; a line with the name but no value leaves the earlier
    // value in place.
    if (const auto found = valueFor(*line, name)) value = std::string(*found);
  });
  return value;
}

std::vector<std::string> settingLines(std::string_view configText, const std::vector<std::string_view>& names) {
  std::vector<std::string> lines;
  forEachLine(configText, [&](std::string_view raw) {
    const auto line = settingLine(raw);
    if (!line) return;
    for (const auto name : names) {
      if (!valueFor(*line, name)) continue;
      const auto end = line->find_last_not_of(kBlanks);
      lines.emplace_back(line->substr(0, end + 1));
      // Leaves at the first match, so a line is listed once even if names holds duplicates.
      return;
    }
  });
  return lines;
}

std::optional<std::string> localSocket(std::string_view configText) {
  static constexpr std::string_view kKey = "LocalSocket ";
  std::optional<std::string> socket;
  forEachLine(configText, [&](std::string_view line) {
    // The key alone has 12 characters. The limit counts the whole line, so "#LocalSocket " with
    // its 13 passes and gives an empty string, not none.
    if (characterCount(line) < 13) return;
    const auto key = line.find(kKey);
    if (key == std::string_view::npos) return;
    const auto valueStart = key + kKey.size();
    const auto next = line.find(kKey, valueStart);
    // "LocalSocket /a LocalSocket /b" has valueStart 12 and next 15, which gives "/a " with its
    // blank.
    socket = std::string(
        line.substr(valueStart, next == std::string_view::npos ? std::string_view::npos : next - valueStart));
  });
  return socket;
}

}  // namespace korvane::engineconfig
