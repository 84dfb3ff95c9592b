/*
 * Checks wildcard matching and ordering as tables of pattern, modifier letters and text. Each row
 * builds a fresh pattern, so no state passes between rows. Matching answers yes or no, while
 * comparing gives the side of the pattern on which the text sorts.
 */
#include "core/search/TextPattern.h"

#include <gtest/gtest.h>

using namespace korvane::search;

namespace {

struct Case {
  const char* pattern;
  const char* modifiers;
  const char* value;
  bool matches;
};

// Turns letters into flags, in whatever order they come; an empty string leaves all three off, and
// an unknown letter is ignored.
TextPattern::Modifiers modifiersOf(const std::string& letters) {
  TextPattern::Modifiers m;
  m.ignoreCase = letters.find('c') != std::string::npos;
  m.ignoreDiacritics = letters.find('d') != std::string::npos;
  m.wordBased = letters.find('w') != std::string::npos;
  return m;
}

}  // namespace

TEST(TextPattern, WildcardsAndModifiers) {
  // Without w the pattern must cover the whole value, so "*.pdf" rejects "a.pdf.txt". With w it
  // may match inside the value, but only from word edge to word edge: "report" fails on
  // "Reporting.pdf" until a trailing * takes up the rest of the word.
  const Case cases[] = {
      {"report.pdf", "", "report.pdf", true},
      {"report.pdf", "", "Report.pdf", false},
      {"report.pdf", "c", "REPORT.PDF", true},
      {"*.pdf", "", "a.pdf", true},
      {"*.pdf", "", ".pdf", true},
      {"*.pdf", "", "a.pdf.txt", false},
      {"a*b*c", "", "aXXbYYc", true},
      {"a*b*c", "", "aXXcYYb", false},
      {"r?port", "", "report", true},
      {"r?port", "", "rport", false},
      {"*", "", "", true},
      {"", "", "", true},
      {"", "", "x", false},
      {"cafe", "", "café", false},
      {"cafe", "d", "café", true},
      {"CAFE", "cd", "Café", true},
      {"café", "", "cafe\xCC\x81", true},  // composed and decomposed forms are one text
      {"strasse", "c", "Straße", true},    // full case folding
      {"report", "cw", "Annual Report 2020.pdf", true},
      {"report", "cw", "Reporting.pdf", false},
      {"report*", "cw", "The reporting.pdf", true},
      {"annual report", "cw", "2020 Annual Report.pdf", true},
      {"nual", "cw", "Annual.pdf", false},
      {"*.txt", "", "bad\xff.txt", true},     // invalid UTF-8 still matches around it
      {"bad?.txt", "", "bad\xff.txt", true},  // one invalid byte is one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextPattern::fromText(c.pattern, modifiersOf(c.modifiers)).matches(c.value), c.matches)
        << c.pattern << "\"" << c.modifiers << " against " << c.value;
  }
}

TEST(TextPattern, OrdersTextsAfterFolding) {
  // The sign places the argument relative to the pattern: "apple" sorts before "m" and gives -1.
  EXPECT_EQ(TextPattern::fromText("m").compare("apple"), -1);
  EXPECT_EQ(TextPattern::fromText("m").compare("zebra"), 1);
  EXPECT_EQ(TextPattern::fromText("m").compare("m"), 0);
  EXPECT_EQ(TextPattern::fromText("m").compare("Zebra"), -1);  // upper case sorts first without c
  // Folding turns "Zebra" into "zebra", which sorts after "m", so the sign flips.
  EXPECT_EQ(TextPattern::fromText("m", modifiersOf("c")).compare("Zebra"), 1);
  // Both flags are needed here: one removes the difference in case, the other the accent.
  EXPECT_EQ(TextPattern::fromText("E", modifiersOf("cd")).compare("\xc3\xa9"), 0);  // "é"
}
