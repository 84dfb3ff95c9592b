/*
 * Parses query texts and matches them against file facts made up in memory, with no file system
 * involved. A parse yields either a query that can be matched repeatedly or nothing plus an error
 * text, and both results are pinned. The current time is handed to parse and TZ is fixed to UTC,
 * so the $time terms do not depend on when or where the tests run. Oversized queries show that
 * length is accepted while extreme nesting is refused.
 */
#include "core/search/RawQuery.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace korvane;
using search::FileFacts;
using search::RawQuery;

namespace {

constexpr double kNow = 1773847845.0;  // 2026-03-18 15:30:45 UTC
constexpr double kMidnight = 1773792000.0;
constexpr double kDay = 86400.0;

// An absent size makes a folder. Presence is tested, not the value, so a size of 0 would still
// describe a file.
FileFacts file(std::string name, std::optional<std::uint64_t> size, double modified, double created) {
  FileFacts facts;
  facts.name = std::move(name);
  facts.size = size;
  facts.isFolder = !size;
  facts.modified = modified;
  facts.created = created;
  return facts;
}

class RawQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
  test::ScopedEnv zone_{"TZ", std::string("UTC0")};
};

}  // namespace

TEST_F(RawQueryTest, EvaluatesTheCommonForms) {
  // The creation dates are 16 February, 8 March and 18 March, so this_month (1 March) and
  // this_week (15 March) fall between them. The modification times are an hour before kNow, ten
  // days before midnight, and kNow itself.
  const FileFacts report = file("Annual Report.PDF", 2048, kNow - 3600, kMidnight - 30 * kDay);
  const FileFacts old = file("notes.txt", 10, kMidnight - 10 * kDay, kMidnight - 10 * kDay);
  const FileFacts folder = file("Reports", std::nullopt, kNow, kNow);
  struct Case {
    const char* query;
    bool report, old, folder;
  };
  // Letters after a text change the comparison: c ignores case and w matches at words, so
  // "report"cw finds Annual Report.PDF but needs the star to find Reports. A comparison on a
  // missing size is false even with !=, whereas !(kMDItemFSSize > 100) turns that false into true,
  // which is why the folder passes there. "\*" means a literal star and fits none of the names.
  const Case cases[] = {
      {R"(kMDItemFSName == "*.pdf"c)", true, false, false},
      {R"(kMDItemFSName = "*.pdf")", false, false, false},
      {R"(kMDItemDisplayName == "report"cw)", true, false, false},
      {R"(kMDItemDisplayName == "report*"cw)", true, false, true},
      {R"(kMDItemFSName != "*.txt")", true, false, true},
      {R"(kMDItemFSName == 'notes.txt')", false, true, false},
      {R"(kMDItemFSName == "\*")", false, false, false},
      {R"(kMDItemFSName < "B")", true, false, false},
      {R"(kMDItemFSSize > 1000)", true, false, false},
      {R"(kMDItemFSSize <= 10)", false, true, false},
      {R"(kMDItemFSSize != 10)", true, false, false},  // a folder has no size to differ
      {R"(kMDItemFSSize >= 1.5e3)", true, false, false},
      {R"(kMDItemContentModificationDate >= $time.today)", true, false, true},
      {R"(kMDItemFSContentChangeDate < $time.today(-7))", false, true, false},
      {R"(kMDItemContentModificationDate > $time.now(-7200))", true, false, true},
      {R"(kMDItemFSCreationDate < $time.this_month)", true, false, false},
      {R"(kMDItemFSCreationDate >= $time.this_year && kMDItemFSCreationDate < $time.this_week)", true, true, false},
      {R"(kMDItemFSCreationDate > $time.iso(2026-03-18T12:00:00Z))", false, false, true},
      {R"(InRange(kMDItemContentModificationDate, $time.yesterday, $time.today(1)))", true, false, true},
      {R"(InRange(kMDItemFSSize, 0, 100))", false, true, false},
      {R"(kMDItemFSSize > 100 || kMDItemFSName == "notes*")", true, true, false},
      {R"(!(kMDItemFSSize > 100) && kMDItemFSName == "*s*")", false, true, true},
      {R"(! kMDItemFSName == "*.txt" && !(kMDItemFSSize < 5))", true, false, true},
      {R"(kMDItemFSName == "a" || kMDItemFSName == "b" && kMDItemFSName == "c")", false, false, false},
      {R"((kMDItemFSName == "*.PDF" || kMDItemFSName == "*.txt") && kMDItemFSSize < 100)", false, true, false},
      {R"(  ( ( kMDItemFSName=="Reports" ) )  )", false, false, true},
      // As the Finder writes them.
      {R"((true) && ((kMDItemFSName = "*.pdf"cd) && (kMDItemContentModificationDate >= $time.today(-7))))", true, false,
       false},
      {R"((kMDItemDisplayName = "report*"cdw) || (false))", true, false, true},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto query = RawQuery::parse(c.query, kNow, &error);
    ASSERT_TRUE(query) << c.query << ": " << error;
    EXPECT_EQ(query->matches(report), c.report) << c.query;
    EXPECT_EQ(query->matches(old), c.old) << c.query;
    EXPECT_EQ(query->matches(folder), c.folder) << c.query;
  }
}

TEST_F(RawQueryTest, RefusesWhatItCannotEvaluate) {
  // The reasons for refusal differ: unknown attributes or flags, a value whose type does not fit
  // the attribute, broken quotes or brackets, text left over after a complete expression, and a
  // number too large for a double.
  const char* queries[] = {
      "",
      R"(kMDItemContentTypeTree == "public.image")",
      R"(* == "invoice"cdw)",
      R"(kMDItemFSName == "x"cz)",
      R"(kMDItemFSName == "unterminated)",
      R"(kMDItemFSName == 5)",
      R"(kMDItemFSSize > "5")",
      R"(kMDItemFSSize > $time.today)",
      R"(kMDItemContentModificationDate > 5)",
      R"(kMDItemContentModificationDate > $time.tomorrow)",
      R"(kMDItemContentModificationDate > $time.today(x))",
      R"(kMDItemContentModificationDate > $time.today(1)",
      R"(kMDItemFSName == "a" &&)",
      R"((kMDItemFSName == "a")",
      R"(kMDItemFSName == "a"))",
      R"(kMDItemFSName "a")",
      R"(kMDItemFSName == "a" kMDItemFSSize > 1)",
      R"(InRange(kMDItemFSName, "a", "b"))",
      R"(kMDItemFSSize > 1e999999)",
  };
  for (const char* text : queries) {
    // Fresh for each query, so the text of an earlier refusal cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(RawQuery::parse(text, kNow, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST_F(RawQueryTest, HugeQueriesAreEvaluatedOrRefusedWithoutExhaustingTheStack) {
  const FileFacts small = file("a.txt", 5, kNow, kNow);
  std::string chain = R"(kMDItemFSSize > 1)";
  std::string alternatives = R"(kMDItemFSSize > 100)";
  // With a size of 5 every term of the chain holds, while every alternative fails until the last
  // one added below, so neither result can be settled early.
  for (int i = 0; i < 100000; ++i) {
    chain += R"( && kMDItemFSSize < 10)";
    alternatives += R"( || kMDItemFSName == "b*")";
  }
  alternatives += R"( || kMDItemFSName == "a*")";
  const auto all = RawQuery::parse(chain, kNow);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->matches(small));
  const auto any = RawQuery::parse(alternatives, kNow);
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->matches(small));

  // A saved search file is outside input: nesting beyond reason is refused, not followed.
  const std::string nested = std::string(100000, '(') + R"(kMDItemFSSize > 1)" + std::string(100000, ')');
  // A run of ! nests just as brackets do, so it needs a limit too.
  const std::string negated = std::string(100000, '!') + R"(kMDItemFSSize > 1)";
  std::string error;
  EXPECT_FALSE(RawQuery::parse(nested, kNow, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
  EXPECT_FALSE(RawQuery::parse(negated, kNow, &error));
  // Nesting as deep as a person writes is fine.
  const auto reasonable = RawQuery::parse(std::string(50, '(') + R"(!kMDItemFSSize > 1)" + std::string(50, ')'), kNow);
  ASSERT_TRUE(reasonable);
  // The ! applies to the whole comparison: 5 > 1 holds, so the negated query does not match.
  EXPECT_FALSE(reasonable->matches(small));
}
