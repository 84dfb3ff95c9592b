#include "core/infected/QuarantineName.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

using korvane::core::QuarantineName;

TEST(QuarantineNameTest, StampIsHoursMinutesSecondsWithDots) {
  std::tm time{};
  time.tm_hour = 14, time.tm_min = 5, time.tm_sec = 9;
  EXPECT_EQ(QuarantineName::stamp(time), "14.05.09");
  time.tm_hour = 0, time.tm_min = 0, time.tm_sec = 0;
  EXPECT_EQ(QuarantineName::stamp(time), "00.00.00");
}

TEST(QuarantineNameTest, TheStampGoesBeforeTheLastExtension) {
  // A dot counts as the start of an extension only with text on both sides, so ".profile" and
  // "trailing." get the stamp at their end. A name already stamped gets a second one.
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"invoice.pdf", "invoice 14.05.09.pdf"},
      {"invoice 14.05.09.pdf", "invoice 14.05.09 14.05.09.pdf"},
      {"archive.tar.gz", "archive.tar 14.05.09.gz"},
      {"README", "README 14.05.09"},
      {"Foo.app", "Foo 14.05.09.app"},
      {".profile", ".profile 14.05.09"},
      {"trailing.", "trailing. 14.05.09"},
      {"-rf", "-rf 14.05.09"},
      {"line\nbreak.t\xFFxt", "line\nbreak 14.05.09.t\xFFxt"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuarantineName::nextName(c.name, "14.05.09"), c.next) << c.name;
}

// A file name holds at most 255 bytes: the part before the stamp gives way,
// whole characters at a time, and every attempt is still a new name.
TEST(QuarantineNameTest, NamesAtTheLengthLimitAreShortenedAndStayDistinct) {
  const std::string stem(251, 'n');
  const std::string found = stem + ".pdf";  // 255 bytes
  const std::string next = QuarantineName::nextName(found, "14.05.09");
  EXPECT_EQ(next, std::string(242, 'n') + " 14.05.09.pdf");

  // "é" is two bytes: a cut never leaves half of one.
  const std::string accented = "a" + [] {
    std::string s;
    for (int i = 0; i < 125; ++i) s += "\xC3\xA9";
    return s;
  }() + ".txt";  // 255 bytes
  const std::string shortened = QuarantineName::nextName(accented, "14.05.09");
  EXPECT_LE(shortened.size(), 255u);
  EXPECT_EQ(shortened.substr(shortened.size() - 13), " 14.05.09.txt");
  EXPECT_EQ(shortened.substr(0, shortened.size() - 13).size() % 2, 1u);  // "a" and whole "é"s

  // An extension too long to keep beside the stamp is cut with the rest.
  const std::string longExtension = "a." + std::string(253, 'x');
  EXPECT_EQ(QuarantineName::nextName(longExtension, "14.05.09").size(), 255u);

  std::set<std::string> tried;
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    const std::string name = QuarantineName::nameAt(found, "14.05.09", attempt);
    EXPECT_LE(name.size(), 255u) << attempt;
    EXPECT_TRUE(tried.insert(name).second) << attempt << ": " << name;
  }
  // Short names keep the plain rule.
  EXPECT_EQ(QuarantineName::nameAt("invoice.pdf", "14.05.09", 2), "invoice 14.05.09 14.05.09.pdf");
}
