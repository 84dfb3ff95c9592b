/*
 * Checks how a saved search is reduced to one query text and a list of scopes, first from property
 * lists built in memory, then from XML and binary files. RawQueryDict is preferred, with the
 * top-level RawQuery and CurrentFolderPath as the fallback. Query and scopes are taken as a pair
 * from one of these places, and when neither is complete there is no result.
 */
#include "core/search/SavedSearch.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
using search::SavedSearch;

namespace {

plist::Value dict(plist::Dictionary entries) { return plist::Value(std::move(entries)); }
plist::Value list(std::initializer_list<plist::Value> items) { return plist::Value(plist::Array(items)); }

// A binary property list: RawQueryDict = {RawQuery = kMDItemFSName == "*.txt"c, SearchScopes = (/SCOPE)}.
const char* kBinaryHex =
    "62706c6973743030d101025c526177517565727944696374d2030405065852617751756572795c53656172636853636f7065735f10196b"
    "4d444974656d46534e616d65203d3d20222a2e7478742263a107562f53434f5045080b181d26334f51000000000000010100000000000000"
    "0800000000000000000000000000000058";

// Turns pairs of hex digits into bytes: "0a1" gives the single byte 10, as a lone last digit is
// dropped. p[0] is tested first, so p[1] is not read past the terminator. Zero bytes survive
// because the string keeps its own length.
std::string fromHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

TEST(SavedSearch, TakesTheQueryAndScopesFromTheirRecords) {
  struct Case {
    const char* name;
    plist::Value root;
    std::optional<std::string> query;
    std::vector<std::string> scopes;
  };
  // An absent query here means that the whole search must be refused. In the third case the record
  // holds q1 but no scopes, so the answer is q2 with /home/x, not a mix of the two. Without scopes
  // in either place, even two queries are not enough.
  const Case cases[] = {
      {"raw query record",
       dict({{"RawQueryDict", dict({{"RawQuery", "q1"}, {"SearchScopes", list({"kMDQueryScopeHome", "/srv"})}})},
             {"RawQuery", "ignored"}}),
       "q1",
       {"kMDQueryScopeHome", "/srv"}},
      {"records among the scopes are skipped",
       dict({{"RawQueryDict", dict({{"RawQuery", "q1"}, {"SearchScopes", list({dict({}), "/srv"})}})}}),
       "q1",
       {"/srv"}},
      {"fallback when the record has no scopes",
       dict({{"RawQueryDict", dict({{"RawQuery", "q1"}})},
             {"RawQuery", "q2"},
             {"SearchCriteria", dict({{"CurrentFolderPath", list({"/home/x"})}})}}),
       "q2",
       {"/home/x"}},
      {"fallback with a single folder text",
       dict({{"RawQuery", "q2"}, {"SearchCriteria", dict({{"CurrentFolderPath", "/home/x"}})}}),
       "q2",
       {"/home/x"}},
      {"no scope anywhere", dict({{"RawQueryDict", dict({{"RawQuery", "q1"}})}, {"RawQuery", "q2"}}), std::nullopt, {}},
      {"no query anywhere", dict({{"SearchCriteria", dict({{"CurrentFolderPath", "/x"}})}}), std::nullopt, {}},
      {"query of the wrong type",
       dict({{"RawQuery", 5}, {"SearchCriteria", dict({{"CurrentFolderPath", "/x"}})}}),
       std::nullopt,
       {}},
      {"not a record", list({"x"}), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto search = SavedSearch::fromPropertyList(c.root);
    ASSERT_EQ(search.has_value(), c.query.has_value()) << c.name;
    // Neither side has a query here, so there is nothing to dereference.
    if (!search) continue;
    EXPECT_EQ(search->rawQuery, *c.query) << c.name;
    EXPECT_EQ(search->scopes, c.scopes) << c.name;
  }
}

TEST(SavedSearch, ReadsXmlAndBinaryFiles) {
  test::TempDir dir;
  test::writeFile(dir / "xml.savedSearch", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>RawQueryDict</key>
  <dict>
    <key>RawQuery</key><string>kMDItemFSName == "*.txt"c &amp;&amp; kMDItemFSSize &lt; 10</string>
    <key>SearchScopes</key><array><string>kMDQueryScopeComputer</string></array>
  </dict>
</dict>
</plist>
)");
  test::writeFile(dir / "binary.savedSearch", fromHex(kBinaryHex));
  test::writeFile(dir / "broken.savedSearch", "<plist><dict><key>RawQuery</key>");

  const auto xml = SavedSearch::read(dir / "xml.savedSearch");
  ASSERT_TRUE(xml);
  // The XML escapes are decoded before the query is handed out, leaving plain && and < in the
  // text.
  EXPECT_EQ(xml->rawQuery, R"(kMDItemFSName == "*.txt"c && kMDItemFSSize < 10)");
  EXPECT_EQ(xml->scopes, std::vector<std::string>{"kMDQueryScopeComputer"});

  const auto binary = SavedSearch::read(dir / "binary.savedSearch");
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->rawQuery, R"(kMDItemFSName == "*.txt"c)");
  EXPECT_EQ(binary->scopes, std::vector<std::string>{"/SCOPE"});

  // A file cut off before its closing tags and a file that does not exist both give no value.
  EXPECT_FALSE(SavedSearch::read(dir / "broken.savedSearch"));
  EXPECT_FALSE(SavedSearch::read(dir / "missing.savedSearch"));
}
