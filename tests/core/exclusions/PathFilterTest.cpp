/*
 * Checks the two kinds of filter a PathFilter can be: a regular expression that must cover the
 * path from end to end, and a text looked for anywhere inside it with case and accents folded. The
 * tests build a filter through pattern() or containment() and judge it by what accepts() answers.
 * Bad input of any sort tried here (a broken expression, an empty text, bytes that are not UTF-8,
 * an expression that runs too long) ends in an answer, not in an error the caller must handle.
 */
#include "core/exclusions/PathFilter.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/SystemLog.h"

using korvane::core::PathFilter;

// An expression that matches just a part is refused: "jpg$" fits the end of /a/b.jpg but leaves
// "/a/b." uncovered, while ".*jpg$" takes in all of it. The last case has two invalid bytes in the
// path, which ".*" must be able to step over.
TEST(PathFilter, PatternMatchesTheWholePathOnly) {
  struct Case {
    const char* expression;
    const char* path;
    bool accepted;
  };
  for (const Case& c :
       {Case{"jpg$", "/a/b.jpg", false},  // the engine would match it anywhere; we need it all
        Case{".*jpg$", "/a/b.jpg", true}, Case{".*\\.dmg$", "/x/Setup.dmg", true},
        Case{".*\\.dmg$", "/x/Setup.dmg.txt", false}, Case{"^foo.*", "foo/bar", true}, Case{"^foo", "/foo", false},
        Case{"/home/.*/caché", "/home/u/caché", true}, Case{".*é.*", "/x/\xff\xfe/é", true}}) {
    EXPECT_EQ(PathFilter::pattern(c.expression).accepts(c.path), c.accepted) << c.expression << " on " << c.path;
  }
}

TEST(PathFilter, InvalidExpressionAcceptsNothing) {
  for (const char* expression : {"(", "[a-", "*x", "a{2,1}", "\xff("}) {
    const PathFilter filter = PathFilter::pattern(expression);
    EXPECT_FALSE(filter.isValid()) << expression;
    // The path "(" equals the first expression letter for letter, so this also rules out falling
    // back to a literal comparison when an expression does not compile.
    EXPECT_FALSE(filter.accepts("(")) << expression;
    EXPECT_FALSE(filter.accepts("/any/path")) << expression;
  }
}

TEST(PathFilter, ContainmentIgnoresCaseAndDiacritics) {
  struct Case {
    const char* text;
    const char* path;
    bool accepted;
  };
  // The ß case is split into two literals because a hex escape takes in every hex digit after it,
  // so "\x9fe" would be read as one number. That case expects ß to fold to "ss". Folding does not
  // skip punctuation ("bar" is not in "b-a-r"), and an empty text accepts nothing instead of
  // everything.
  for (const Case& c :
       {Case{"bar", "/home/u/FooBar/x", true}, Case{"e", "/x/\xc3\xa9", true},  // é (precomposed)
        Case{"e", "/x/\xc3\x89", true},                                         // É
        Case{"e", "/x/e\xcc\x81", true},                                        // e + combining acute
        Case{"\xc3\xa9t\xc3\xa9", "/x/ETE/y", true},                            // été in an ASCII path
        Case{"Stra\xc3\x9f"
             "e",
             "/x/STRASSE", true},
        Case{"~/My Files (old).txt", "/h/~/my files (OLD).TXT", true}, Case{"bar", "/home/u/b-a-r", false},
        Case{"", "/anything", false}, Case{"\xe6\x97\xa5", "/x/\xe6\x97\xa5\xe6\x9c\xac", true},
        Case{"\xe6\x97\xa5", "/x/abc", false}}) {
    EXPECT_EQ(PathFilter::containment(c.text).accepts(c.path), c.accepted) << c.text << " in " << c.path;
  }
}

TEST(PathFilter, ContainmentCopesWithPathsThatAreNotUtf8) {
  // A Latin-1 name: its valid parts still match, its exact bytes match, and it
  // never matches an unrelated invalid byte.
  const std::string latin1 = "/home/u/Caf\xe9/Mail/x";
  EXPECT_TRUE(PathFilter::containment("/mail/").accepts(latin1));
  EXPECT_TRUE(PathFilter::containment("caf").accepts(latin1));
  EXPECT_TRUE(PathFilter::containment("Caf\xe9/").accepts(latin1));
  // The letters around the stray byte still fold, while the byte itself has to be identical.
  EXPECT_TRUE(PathFilter::containment("CAF\xe9/MAIL").accepts(latin1));
  EXPECT_FALSE(PathFilter::containment("Caf\xe8").accepts(latin1));
  EXPECT_FALSE(PathFilter::containment("f\xc3\xa9").accepts(latin1));  // the byte is no "é"
  EXPECT_TRUE(PathFilter::containment("\xc3\xa9").accepts("/x/\xff\xc3\x89\xff"));
}

TEST(PathFilter, OneFilterServesSeveralThreads) {
  const PathFilter pattern = PathFilter::pattern(".*/skip-[0-9]+$");
  const PathFilter containment = PathFilter::containment("\xc3\xa9t\xc3\xa9");
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock; they are read only after the joins.
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        hits[t] += pattern.accepts("/a/skip-" + std::to_string(i)) ? 1 : 0;
        hits[t] += pattern.accepts("/a/keep-" + std::to_string(i)) ? 1 : 0;
        hits[t] += containment.accepts("/\xc3\xa9t\xc3\xa9/" + std::to_string(i)) ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 2000 hits from the skip- paths, none from the keep- paths and 2000 from the containment
  // filter.
  for (int count : hits) EXPECT_EQ(count, 4000);
}

TEST(PathFilter, RunawayExpressionCountsAsNoMatchAndIsSaidOnce) {
  // Without a time limit this backtracks for many seconds on a short path.
  std::vector<std::string> logged;
  auto previous = korvane::systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });
  const PathFilter filter = PathFilter::pattern("(.*a){12}x");
  const std::string path = "/home/user/aaaaaaaaaaaaaaaaaaaaaaaaaaaa/banana/papaya.txt";
  EXPECT_FALSE(filter.accepts(path));
  // Neither path can match, since the expression has to end in x and they end in "t" and "2". This
  // second slow path must add no log line of its own, so the one line expected below names the
  // first path.
  EXPECT_FALSE(filter.accepts(path + "2"));
  EXPECT_TRUE(filter.accepts("aaaaaaaaaaaax"));  // a quick match still matches
  // Restored before the assertions, because ASSERT_EQ returns on failure and the sink refers to
  // the local vector.
  korvane::systemlog::setSink(previous);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "The pattern (.*a){12}x took too long on " + path + "; such paths count as not matching");
}
