/*
 * Runs saved searches over a small real folder tree and compares the paths found, including their
 * order. The fixture builds the tree anew for each test and sets modification times relative to
 * kNow, the moment the runner is also given. Three outcomes are kept apart: a list of paths, an
 * empty list when nothing matches, and no value with an error text when a query or scope is
 * refused or the walk is cancelled.
 */
#include "core/search/SavedSearchRunner.h"

#include "platform/base/Paths.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using search::SavedSearch;
using search::SavedSearchRunner;

namespace {

constexpr double kNow = 1773847845.0;  // 2026-03-18 15:30:45 UTC
constexpr double kDay = 86400.0;

// Sets access and modification time in whole seconds, on a link itself and not on its target. A
// failed ASSERT leaves only this helper; the caller goes on.
void setModified(const std::string& path, double unixSeconds) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// root/
//   a.txt (10 bytes, today)       b.TXT (3000 bytes, 10 days ago)
//   docs/ report.pdf (today)      docs/old.txt (10 days ago)
//   .hidden/ secret.txt           .dot.txt
//   link.txt -> docs (a symbolic link, not followed; its own size is 4)
class SavedSearchRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
    test::makeFolder(dir_ / "root/docs");
    test::makeFolder(dir_ / "root/.hidden");
    write("root/a.txt", std::string(10, 'a'), kNow - 60);
    write("root/b.TXT", std::string(3000, 'b'), kNow - 10 * kDay);
    write("root/docs/report.pdf", "pdf", kNow - 60);
    write("root/docs/old.txt", "old", kNow - 10 * kDay);
    write("root/.hidden/secret.txt", "s", kNow);
    write("root/.dot.txt", "d", kNow);
    ASSERT_EQ(symlink("docs", (dir_ / "root/link.txt").c_str()), 0);
    setModified(dir_ / "root/link.txt", kNow - 60);
    // Comes after the writes, because adding an entry to a folder renews the folder's own
    // modification time.
    setModified(dir_ / "root/docs", kNow - 60);
  }
  void TearDown() override { tzset(); }

  void write(const std::string& relative, const std::string& contents, double modified) {
    test::writeFile(dir_ / relative, contents);
    setModified(dir_ / relative, modified);
  }

  std::optional<std::vector<std::string>> run(const std::string& query, std::vector<std::string> scopes,
                                              std::string* error = nullptr) {
    return SavedSearchRunner(kNow).run(SavedSearch{query, std::move(scopes)}, error);
  }

  test::ScopedEnv zone_{"TZ", std::string("UTC0")};
  test::TempDir dir_;
};

}  // namespace

TEST_F(SavedSearchRunnerTest, AnswersMatchingPathsInWalkOrder) {
  const std::string root = dir_ / "root";
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"(kMDItemFSName == "*.txt"c)", {root + "/a.txt", root + "/b.TXT", root + "/docs/old.txt", root + "/link.txt"}},
      {R"(kMDItemFSName == "*.txt" && kMDItemFSSize < 100)",
       {root + "/a.txt", root + "/docs/old.txt", root + "/link.txt"}},
      {R"(kMDItemContentModificationDate >= $time.today)",
       {root + "/a.txt", root + "/docs", root + "/docs/report.pdf", root + "/link.txt"}},
      {R"(kMDItemFSSize > 1000 || kMDItemFSName == "report*"w)", {root + "/b.TXT", root + "/docs/report.pdf"}},
      {R"(kMDItemFSName == "*.jpg")", {}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto results = run(c.query, {root}, &error);
    ASSERT_TRUE(results) << c.query << ": " << error;
    EXPECT_EQ(*results, c.expected) << c.query;
  }
}

TEST_F(SavedSearchRunnerTest, OverlappingScopesGiveEachPathOnce) {
  const std::string root = dir_ / "root";
  // The answer follows the order of the scopes: docs comes first and gives old.txt, which the walk
  // of root then leaves out. The trailing slash does not make root/ a different folder, so the
  // third scope adds nothing.
  const auto results = run(R"(kMDItemFSName == "*.txt"c)", {root + "/docs", root + "/", root});
  ASSERT_TRUE(results);
  EXPECT_EQ(*results,
            (std::vector<std::string>{root + "/docs/old.txt", root + "/a.txt", root + "/b.TXT", root + "/link.txt"}));
}

TEST_F(SavedSearchRunnerTest, ScopeNames) {
  EXPECT_EQ(SavedSearchRunner::scopeFolder("kMDQueryScopeHome"), paths::homeFolder());
  EXPECT_EQ(SavedSearchRunner::scopeFolder("kMDQueryScopeComputer"), "/");
  EXPECT_EQ(SavedSearchRunner::scopeFolder("/srv/data//"), "/srv/data");
  EXPECT_EQ(SavedSearchRunner::scopeFolder("~/x"), paths::homeFolder() + "/x");
  EXPECT_FALSE(SavedSearchRunner::scopeFolder("kMDQueryScopeNetwork"));
  // A relative path gives no value; it is not resolved against the working directory.
  EXPECT_FALSE(SavedSearchRunner::scopeFolder("relative/path"));
  EXPECT_FALSE(SavedSearchRunner::scopeFolder(""));
}

TEST_F(SavedSearchRunnerTest, RefusesUnknownQueriesAndScopes) {
  std::string error;
  EXPECT_FALSE(run(R"(kMDItemKind == "PDF")", {dir_ / "root"}, &error));
  EXPECT_NE(error.find("kMDItemKind"), std::string::npos);
  EXPECT_FALSE(run(R"(kMDItemFSName == "*")", {"kMDQueryScopeNetwork"}, &error));
  EXPECT_NE(error.find("kMDQueryScopeNetwork"), std::string::npos);
  // A scope folder that does not exist simply has nothing in it.
  const auto none = run(R"(kMDItemFSName == "*")", {dir_ / "absent"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(SavedSearchRunnerTest, OddFileNamesAreFound) {
  const std::string root = dir_ / "root";
  write("root/docs/line\nbreak.txt", "x", kNow);
  write("root/docs/-dash:colon.txt", "x", kNow);
  // \xff is not valid UTF-8, yet the name must come back byte for byte. The expected order is by
  // byte, with - ahead of the letters.
  write("root/docs/bad\xff.txt", "x", kNow);
  // old.txt is found although its modification time is ten days back: the query asks for the
  // creation date, which setModified does not set.
  const auto results = run(R"(kMDItemFSName == "*.txt" && kMDItemFSCreationDate > $time.today(-1))", {root + "/docs"});
  ASSERT_TRUE(results);
  EXPECT_EQ(*results, (std::vector<std::string>{root + "/docs/-dash:colon.txt", root + "/docs/bad\xff.txt",
                                                root + "/docs/line\nbreak.txt", root + "/docs/old.txt"}));
}

TEST_F(SavedSearchRunnerTest, ACancelledWalkEndsAtOnceWithNoAnswer) {
  int asked = 0;
  std::string error;
  // An uncancelled run comes first to show that the tree gives more than three results, so the
  // walk below has more to visit when it is stopped.
  const auto results = run(R"(kMDItemFSName == "*")", {dir_ / "root"}, &error);
  ASSERT_TRUE(results);
  ASSERT_GT(results->size(), 3u);
  // Calls the runner directly, as the run helper takes no cancel function. The function answers
  // false twice and true on the third call.
  const auto cancelled = SavedSearchRunner(kNow).run(SavedSearch{R"(kMDItemFSName == "*")", {dir_ / "root"}}, &error,
                                                     [&] { return ++asked > 2; });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(asked, 3);  // not asked again once it said so
}
