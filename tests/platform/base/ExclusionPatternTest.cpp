/*
 * Checks how a typed exclusion becomes a pattern for the engine: plain text is escaped to match
 * literally, a regular expression passes as typed, and one that comes out empty is withheld.
 */
#include "platform/base/ExclusionPattern.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using korvane::exclusion::literalPattern;

TEST(ExclusionPattern, MakesTypedTextLiteral) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  for (const Case& c :
       {Case{"a.b", "a\\.b"}, Case{"C:\\x", "C:\\\\x"}, Case{"~/Movies/*.avi", "/Movies/\\*\\.avi"},
        Case{"a\\b.(c)", "a\\\\b\\.\\(c\\)"}, Case{"~~~", ""},
        Case{"~/My Files (old).txt", "/My Files \\(old\\)\\.txt"}, Case{"[x]{2}^$|?+", "\\[x]{2}\\^\\$\\|\\?\\+"}}) {
    EXPECT_EQ(literalPattern(c.typed), c.expected) << c.typed;
  }
}

TEST(ExclusionPattern, OnlyPatternsThatExcludeSomethingReachTheEngine) {
  using korvane::exclusion::enginePattern;
  struct Case {
    const char* typed;
    bool regularExpression;
    std::optional<std::string> expected;
  };
  // "~~" is empty once made literal and gives nullopt, while "~" as a regular expression is kept.
  // The unbalanced "(" also goes through unchecked.
  for (const Case& c :
       {Case{"", false, std::nullopt}, Case{"", true, std::nullopt}, Case{"~~", false, std::nullopt},
        Case{"~", true, "~"}, Case{"a.b", false, "a\\.b"}, Case{"a.b", true, "a.b"}, Case{"(", true, "("}}) {
    EXPECT_EQ(enginePattern(c.typed, c.regularExpression), c.expected) << c.typed << " " << c.regularExpression;
  }
  std::vector<std::string> arguments{"-ri"};
  korvane::exclusion::appendEngineArguments(arguments, "x y");
  EXPECT_EQ(arguments, (std::vector<std::string>{"-ri", "--exclude=x y", "--exclude-dir=x y"}));
}
