#pragma once
// Localised texts looked up by fixed keys. Each program has a table of its own,
// and the core has one; a lookup tries the program's table, then the core's.
// Tables are files share/korvane/strings/<table>/<language>.strings in the
// familiar "KEY" = "text"; form (UTF-8, C escapes, /* */ and // comments).
// The user's language (LC_ALL, LC_MESSAGES, LANG) is tried first, then its
// language alone, then English; a key found nowhere gives the empty text.
#include <map>
#include <string>
#include <string_view>

#include "platform/base/TextFormat.h"

namespace korvane::strings {

class StringTable {
 public:
  StringTable() = default;
  // Loads <table> for the given locale name ("de_DE.UTF-8", "C", ...).
  static StringTable load(const std::string& table, const std::string& locale);
  static StringTable parse(std::string_view contents);

  // The text of key, or nullptr when the table has none.
  const std::string* find(const std::string& key) const;
  std::size_t size() const { return texts_.size(); }
  void merge(const StringTable& lower);  // keeps our texts, adds the lower table's others

 private:
  std::map<std::string, std::string> texts_;
};

// The user's locale name from the environment ("C" when none is set).
std::string currentLocale();

// Chooses the program's table ("tickrun", "korvane-latest", ...); the core's
// table "core" is always consulted after it.
void setProgramTable(const std::string& table);

// The localised text of key ("" when missing).
std::string text(const std::string& key);

// text(key) with its placeholders filled.
std::string format(const std::string& key, std::initializer_list<text::FormatArg> args);

}  // namespace korvane::strings
