/*
 * Feeds hand-built property-list dictionaries to the preferences reader and checks what each
 * getter makes of good, missing and wrongly typed values. Tests wrap a dictionary with over(),
 * which turns it into the key lookup the reader takes, so no preferences file or store is
 * involved. A value of the wrong type reads as absent or false, or its entry is skipped, instead
 * of raising an error. Expected paths for values that begin with a tilde are built from kHome.
 */
#include "runner/RunnerPreferences.h"

#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "platform/plist/PathValue.h"

namespace korvane::runner {
namespace {

// The lambda holds its own copy of the dictionary, so the reader stays usable after a temporary
// argument, as in over({...}), is gone. A key that is not stored gives nullopt.
RunnerPreferences over(const plist::Dictionary& stored) {
  return RunnerPreferences([stored](const std::string& key) -> std::optional<plist::Value> {
    auto it = stored.find(key);
    return it == stored.end() ? std::nullopt : std::optional(it->second);
  });
}

const std::string kHome = paths::homeFolder();

TEST(RunnerPreferences, EnginePrefixMustBeAnAbsoluteFolderText) {
  struct Case {
    std::optional<plist::Value> stored;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {plist::Value("/usr"), "/usr"},
      {plist::Value("~/engine"), kHome + "/engine"},
      {plist::Value(""), std::nullopt},        // would make "/bin/clamscan"
      {plist::Value("engine"), std::nullopt},  // relative to wherever we started
      {plist::Value(plist::Array{plist::Value("/usr")}), std::nullopt},
      {plist::Value(7), std::nullopt},
  };
  for (const Case& c : cases) {
    plist::Dictionary stored;
    // A none case leaves the key out altogether, so it tests a missing key and not a stored empty
    // value.
    if (c.stored) stored["PathToClamav"] = *c.stored;
    EXPECT_EQ(over(stored).enginePrefix(), c.expected);
  }
}

TEST(RunnerPreferences, FlagsAreBooleansOrNumbersOnly) {
  const auto prefs = over({{"a", true}, {"b", 1}, {"c", false}, {"d", "true"}, {"e", plist::Array{}}});
  EXPECT_TRUE(prefs.flag("a"));
  EXPECT_TRUE(prefs.flag("b"));
  EXPECT_FALSE(prefs.flag("c"));
  EXPECT_FALSE(prefs.flag("d"));
  EXPECT_FALSE(prefs.flag("e"));
  EXPECT_FALSE(prefs.flag("missing"));
}

TEST(RunnerPreferences, WrongTypesInTheScheduleReadAsNoPath) {
  EXPECT_EQ(over({{"ScheduledScans", 12}}).scheduledScanCount(), 0u);
  EXPECT_EQ(over({{"ScheduledScans", "/home"}}).scheduledScanCount(), 0u);

  // Entries 0 to 3 each fail differently: not a dictionary, no schedulePaths key, an array as the
  // path, an empty path. Entry 4 is the one that yields a path.
  const auto prefs = over(
      {{"ScheduledScans",
        plist::Array{plist::Value(3), plist::Dictionary{{"other", "x"}},
                     plist::Dictionary{{"schedulePaths", plist::Array{plist::Value("/a")}}},
                     plist::Dictionary{{"schedulePaths", ""}}, plist::Dictionary{{"schedulePaths", "~"}}}}});
  // Unusable entries are counted too, so an index keeps meaning the place in the stored list, and
  // callers must expect nullopt from scheduledPath().
  ASSERT_EQ(prefs.scheduledScanCount(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(prefs.scheduledPath(i), std::nullopt) << i;
  EXPECT_EQ(prefs.scheduledPath(4), kHome);
  EXPECT_EQ(prefs.scheduledPath(5), std::nullopt);
}

TEST(RunnerPreferences, WrongTypesInTheExclusionsAreSkipped) {
  EXPECT_TRUE(over({{"ExcludePatterns", "jpg$"}}).enabledExclusions().empty());

  // Two of the five entries survive. "a" drops out because the text "YES" is no boolean; "b" is
  // enabled by the number 1, but its "YES" for excludeRegEx reads as false, so it stays a literal
  // pattern.
  const auto prefs = over(
      {{"ExcludePatterns",
        plist::Array{plist::Value("jpg$"), plist::Dictionary{{"excludePattern", 5}, {"excludeEnabled", true}},
                     plist::Dictionary{{"excludePattern", "a"}, {"excludeEnabled", "YES"}},
                     plist::Dictionary{{"excludePattern", "b"}, {"excludeEnabled", 1}, {"excludeRegEx", "YES"}},
                     plist::Dictionary{{"excludePattern", "c"}, {"excludeEnabled", true}, {"excludeRegEx", true}}}}});
  const auto exclusions = prefs.enabledExclusions();
  ASSERT_EQ(exclusions.size(), 2u);
  EXPECT_EQ(exclusions[0].pattern, "b");
  EXPECT_FALSE(exclusions[0].regularExpression);
  EXPECT_EQ(exclusions[1].pattern, "c");
  EXPECT_TRUE(exclusions[1].regularExpression);
}

TEST(RunnerPreferences, UpdateLogIsAPath) {
  EXPECT_EQ(over({{"PathToUpdateLog", "~/f.log"}}).updateLogPath(), kHome + "/f.log");
  EXPECT_EQ(over({{"PathToUpdateLog", plist::Array{}}}).updateLogPath(), std::nullopt);
  EXPECT_EQ(over({}).updateLogPath(), std::nullopt);
}

TEST(RunnerPreferences, PathsThatAreNotUtf8ComeAsDataAndReadWhole) {
  const std::string odd = "/srv/caf\xE9 \xFF";
  const auto data = [](const std::string& path) { return plist::pathValue(path); };
  // Guards the rest of the test: were this value text, the checks below would no longer exercise
  // the reading of data.
  ASSERT_TRUE(data(odd).is<plist::Data>());
  const auto prefs = over({
      {"PathToClamav", data(odd + "/engine")},
      {"PathToUpdateLog", data("~/\xFFlog")},
      {"ScheduledScans", plist::Array{plist::Dictionary{{"schedulePaths", data("~/\xE9t\xE9")}},
                                      plist::Dictionary{{"schedulePaths", plist::Data{'/', 0, 'x'}}}}},
      {"ExcludePatterns", plist::Array{plist::Dictionary{{"excludePattern", data(odd)}, {"excludeEnabled", true}}}},
  });
  EXPECT_EQ(prefs.enginePrefix(), odd + "/engine");
  EXPECT_EQ(prefs.updateLogPath(), kHome + "/\xFFlog");
  EXPECT_EQ(prefs.scheduledPath(0), kHome + "/\xE9t\xE9");
  EXPECT_EQ(prefs.scheduledPath(1), std::nullopt);  // no path holds a NUL byte
  const auto exclusions = prefs.enabledExclusions();
  ASSERT_EQ(exclusions.size(), 1u);
  EXPECT_EQ(exclusions[0].pattern, odd);
}

}  // namespace
}  // namespace korvane::runner
