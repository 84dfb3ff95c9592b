#include "platform/base/ExclusionPattern.h"

#include <gtest/gtest.h>

using korvane::exclusion::literalPattern;

TEST(ExclusionPattern, MakesTypedTextLiteral) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  for (const Case& c : {Case{"a.b", "a\\.b"}, Case{"C:\\x", "C:\\\\x"}, Case{"~/Movies/*.avi", "/Movies/\\*\\.avi"},
                        Case{"a\\b.(c)", "a\\\\b\\.\\(c\\)"}, Case{"~~~", ""},
                        Case{"~/My Files (old).txt", "/My Files \\(old\\)\\.txt"},
                        Case{"[x]{2}^$|?+", "\\[x]{2}\\^\\$\\|\\?\\+"}}) {
    EXPECT_EQ(literalPattern(c.typed), c.expected) << c.typed;
  }
}
