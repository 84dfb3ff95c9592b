/*
 * Turns program paths into Exec values of desktop entries and back. When writing, execArgument
 * checks the path, quotes it for the Exec key and then escapes it as a string value, and
 * withExecutable puts the result into an entry's Exec lines. When reading, firstExecProgram undoes
 * the two layers in the opposite order. No state is kept between calls.
 */
#include "desktop/DesktopEntryText.h"

namespace korvane::desktop {

bool DesktopEntryText::isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For C3 A9
    // that gives 3, then (3 << 6) | 0x29 = 0xE9.
    unsigned code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // A code must use its shortest form: C0 AF decodes to 0x2F, which fits in one byte, so it is
    // refused. Surrogates and codes above 0x10FFFF are refused too.
    bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> DesktopEntryText::execArgument(std::string_view argument) {
  if (argument.empty() || !isValidUtf8(argument)) return std::nullopt;
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = false;
  for (char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (kReserved.find(c) != std::string_view::npos) quote = true;
  }
  // First layer, the Exec quoting. A percent sign is doubled even without quotes, because a single
  // one starts a field code such as %U.
  std::string exec;
  if (quote) exec.push_back('"');
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec.push_back('\\');
    if (c == '%') exec.push_back('%');
    exec.push_back(c);
  }
  if (quote) exec.push_back('"');
  // Second layer, applied to the finished quoting: /a$b has become "/a\$b" and is now stored as
  // "/a\\$b". Swapping the layers would give a different text.
  std::string value;
  for (char c : exec) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

std::optional<std::string> DesktopEntryText::withExecutable(std::string_view entry, std::string_view executable) {
  auto program = execArgument(executable);
  // front() is safe here because execArgument has already refused an empty path.
  if (!program || executable.front() != '/') return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (start < entry.size()) {
    auto end = entry.find('\n', start);
    std::string_view line = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.rfind("Exec=", 0) == 0) {
      // Whatever follows the first space is kept, so "Exec=korvane %U" changes its program and
      // still ends in " %U".
      auto space = line.find(' ');
      out += "Exec=" + *program;
      if (space != std::string_view::npos) out += line.substr(space);
    } else {
      out += line;
    }
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::optional<std::string> DesktopEntryText::firstExecProgram(std::string_view entry) {
  // The leading newline keeps keys such as TryExec from matching; the 6 skipped below is its
  // length together with "Exec=".
  auto at = entry.find("\nExec=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = entry.substr(at + 6);
  value = value.substr(0, value.find('\n'));
  // Undo the string escaping, then the quoting of the first argument.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    unescaped.push_back(value[i]);
  }
  std::string program;
  bool quoted = !unescaped.empty() && unescaped.front() == '"';
  for (std::size_t i = quoted ? 1 : 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (quoted && c == '"') break;
    if (!quoted && c == ' ') break;
    if (quoted && c == '\\' && i + 1 < unescaped.size()) c = unescaped[++i];
    if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
    program.push_back(c);
  }
  return program;
}

}  // namespace korvane::desktop
