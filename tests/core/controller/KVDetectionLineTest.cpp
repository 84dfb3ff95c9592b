/*
 * Runs a table of scanner output lines through KVDetectionLine::parse and compares the path and
 * name it splits off, or checks that the line is refused.
 */
#include "core/controller/KVDetectionLine.h"

#include <gtest/gtest.h>

using korvane::core::KVDetectionLine;

TEST(KVDetectionLine, SplitsPathAndInfectionName) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // The split falls at the last colon followed by a space: "/tmp/x: Clean FOUND: Real.Sig FOUND"
  // yields the path "/tmp/x: Clean FOUND". An empty path, an empty name or a lower-case "found" is
  // refused, and a byte that is not UTF-8 stays in the path.
  const Case cases[] = {
      {"/home/u/X.app/Contents/MacOS/X: Korvane.Test.Pattern FOUND",
       std::pair<std::string, std::string>{"/home/u/X.app/Contents/MacOS/X", "Korvane.Test.Pattern"}},
      {"/tmp/a:b:c.txt: Eicar-Sig FOUND", std::pair<std::string, std::string>{"/tmp/a:b:c.txt", "Eicar-Sig"}},
      {"/tmp/x: Clean FOUND: Real.Sig FOUND", std::pair<std::string, std::string>{"/tmp/x: Clean FOUND", "Real.Sig"}},
      {"/tmp/-dash\xff: N FOUND", std::pair<std::string, std::string>{"/tmp/-dash\xff", "N"}},
      {"no colon FOUND", std::nullopt},
      {"/tmp/x: FOUND", std::nullopt},
      {"/tmp/x:N FOUND", std::nullopt},
      {": N FOUND", std::nullopt},
      {"/tmp/x: N found", std::nullopt},
      {"/tmp/x: OK", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = KVDetectionLine::parse(c.line);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
    // Both sides agree by now, so past this line c.expected holds a value too.
    if (!parsed) continue;
    EXPECT_EQ(parsed->path, c.expected->first) << c.line;
    EXPECT_EQ(parsed->infectionName, c.expected->second) << c.line;
  }
}
