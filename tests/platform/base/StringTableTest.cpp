/*
 * Checks the parser for the strings form and the lookup order behind strings::text: the program's
 * table in the locale's language, then its English one, then the core table, then an empty text.
 * The tables are written to a temporary folder that KORVANE_RESOURCE_DIR points to.
 */
#include "platform/base/StringTable.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(StringTable, ParsesTheStringsForm) {
  auto table = strings::StringTable::parse(
      "/* comment */\n\"A\" = \"first \\\"quoted\\\"\\n\";\n// line comment\n\"B\"=\"é\";");
  ASSERT_NE(table.find("A"), nullptr);
  EXPECT_EQ(*table.find("A"), "first \"quoted\"\n");
  EXPECT_EQ(*table.find("B"), "é");
  EXPECT_EQ(table.find("C"), nullptr);
}

TEST(StringTable, FallsBackToEnglishAndThenToTheEmptyText) {
  test::TempDir dir;
  test::makeFolder(dir / "strings/prog");
  test::makeFolder(dir / "strings/core");
  test::writeFile(dir / "strings/prog/en.strings", "\"HELLO\" = \"Hello %@\"; \"ONLY_EN\" = \"english\";");
  test::writeFile(dir / "strings/prog/de.strings", "\"HELLO\" = \"Hallo %@\";");
  test::writeFile(dir / "strings/core/en.strings", "\"CORE_KEY\" = \"from core\";");
  test::ScopedEnv resources("KORVANE_RESOURCE_DIR", dir.path());

  struct Case {
    const char* locale;
    const char* key;
    const char* expected;
  };
  // "ONLY_EN" is absent from de.strings and comes from en.strings. French has no file at all, and
  // its "CORE_KEY" is found in the core table.
  for (const Case& c : {Case{"de_DE.UTF-8", "HELLO", "Hallo %@"}, Case{"de_DE.UTF-8", "ONLY_EN", "english"},
                        Case{"C", "HELLO", "Hello %@"}, Case{"C", "MISSING", ""},
                        Case{"fr_FR", "CORE_KEY", "from core"}, Case{"POSIX", "MISSING", ""}}) {
    test::ScopedEnv locale("LC_ALL", std::string(c.locale));
    // Named again on each turn, once LC_ALL is in place, so that no case is answered in the
    // language of the one before.
    strings::setProgramTable("prog");
    EXPECT_EQ(strings::text(c.key), c.expected) << c.locale << " " << c.key;
  }
  test::ScopedEnv locale("LC_ALL", std::string("C"));
  strings::setProgramTable("prog");
  EXPECT_EQ(strings::format("HELLO", {"you"}), "Hello you");
}
