/*
 * Parses string tables and answers lookups from two of them held in one process-wide state behind
 * a mutex. The first lookup reads the files; later ones use the maps in memory until
 * setProgramTable marks them stale. Files are merged from the most specific language to English,
 * so a partly translated table is filled up key by key.
 */
#include "platform/base/StringTable.h"

#include "platform/base/Resources.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace korvane::strings {
namespace {

void skipSpaceAndComments(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') {
      ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const auto end = s.find("*/", i + 2);
      // An unclosed comment swallows the rest of the input, which ends the parse.
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (s.compare(i, 2, "//") == 0) {
      const auto end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else {
      break;
    }
  }
}

// Reads a quoted string at i and leaves i just past the closing quote. No opening or no closing
// quote gives none.
std::optional<std::string> quoted(std::string_view s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\' && i + 1 < s.size()) {
      c = s[++i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        // An escaped quote or backslash stands for itself, as does any other character without a
        // case above.
        default: out += c; break;
      }
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// Most specific first: "de_DE.UTF-8" gives de_DE, de, en, while "C" gives en alone. For "en_US" en
// comes twice, which is harmless as the second merge adds no keys.
std::vector<std::string> candidateLanguages(const std::string& locale) {
  std::vector<std::string> names;
  std::string base = locale.substr(0, locale.find_first_of(".@"));
  if (!base.empty() && base != "C" && base != "POSIX") {
    names.push_back(base);
    const auto underscore = base.find('_');
    if (underscore != std::string::npos) names.push_back(base.substr(0, underscore));
  }
  names.emplace_back("en");
  return names;
}

struct Tables {
  std::mutex mutex;
  std::string program;
  bool loaded = false;
  StringTable programTable;
  StringTable coreTable;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

// The caller holds t.mutex. The locale is read here, so a later change of the environment has no
// effect until the next load.
void ensureLoaded(Tables& t) {
  if (t.loaded) return;
  const std::string locale = currentLocale();
  if (!t.program.empty()) t.programTable = StringTable::load(t.program, locale);
  t.coreTable = StringTable::load("core", locale);
  t.loaded = true;
}

}  // namespace

// Stops at the first malformed entry and keeps the entries before it. The semicolon is optional.
StringTable StringTable::parse(std::string_view s) {
  StringTable table;
  std::size_t i = 0;
  while (true) {
    skipSpaceAndComments(s, i);
    auto key = quoted(s, i);
    if (!key) break;
    skipSpaceAndComments(s, i);
    if (i >= s.size() || s[i] != '=') break;
    ++i;
    skipSpaceAndComments(s, i);
    auto value = quoted(s, i);
    if (!value) break;
    skipSpaceAndComments(s, i);
    if (i < s.size() && s[i] == ';') ++i;
    // Within one file a repeated key takes its last text.
    table.texts_[*key] = *value;
  }
  return table;
}

StringTable StringTable::load(const std::string& table, const std::string& locale) {
  StringTable result;
  for (const auto& language : candidateLanguages(locale)) {
    if (auto contents = resources::read("strings/" + table + "/" + language + ".strings")) {
      result.merge(parse(*contents));
    }
  }
  return result;
}

const std::string* StringTable::find(const std::string& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? nullptr : &it->second;
}

void StringTable::merge(const StringTable& lower) {
  // emplace leaves an existing key alone, so the table merged first wins.
  for (const auto& [key, value] : lower.texts_) texts_.emplace(key, value);
}

std::string currentLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

void setProgramTable(const std::string& table) {
  auto& t = tables();
  std::lock_guard guard(t.mutex);
  t.program = table;
  t.loaded = false;
}

std::string text(const std::string& key) {
  auto& t = tables();
  std::lock_guard guard(t.mutex);
  ensureLoaded(t);
  // The text is copied out while the lock is held, since a reload may replace the maps afterwards.
  if (const auto* found = t.programTable.find(key)) return *found;
  if (const auto* found = t.coreTable.find(key)) return *found;
  return {};
}

std::string format(const std::string& key, std::initializer_list<text::FormatArg> args) {
  return text::format(text(key), args);
}

}  // namespace korvane::strings
