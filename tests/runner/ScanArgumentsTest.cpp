/*
 * Checks the whole argument vector made for one scheduled path: fixed options, then an --exclude
 * and --exclude-dir pair for each exclusion in use, then the extras for "/", and the path last.
 * Each case is a dictionary of stored preferences that build() reads through RunnerPreferences, so
 * reading the keys is tested together with the escaping. Vectors are compared element by element,
 * so a change of order fails as well.
 */
#include "runner/ScanArguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "runner/RunnerPreferences.h"

namespace korvane::runner {
namespace {

using Args = std::vector<std::string>;
using ::testing::ElementsAreArray;

// The ending (/|$) matches the folder itself and what lies below it, but not a longer name:
// "^/dev(/|$)" matches "/dev" and "/dev/sda", not "/devices".
const Args kRootExtras = {"--exclude=^/Volumes(/|$)",   "--exclude=^/dev(/|$)",     "--exclude-dir=^/Volumes(/|$)",
                          "--exclude-dir=^/dev(/|$)",   "--exclude=^/proc(/|$)",    "--exclude=^/sys(/|$)",
                          "--exclude=^/run(/|$)",       "--exclude=^/media(/|$)",   "--exclude=^/mnt(/|$)",
                          "--exclude-dir=^/proc(/|$)",  "--exclude-dir=^/sys(/|$)", "--exclude-dir=^/run(/|$)",
                          "--exclude-dir=^/media(/|$)", "--exclude-dir=^/mnt(/|$)"};

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The comment text is there to show that it never reaches an argument.
plist::Value exclusion(const char* pattern, bool regex, bool enabled) {
  return plist::Dictionary{
      {"excludePattern", pattern}, {"excludeRegEx", regex}, {"excludeEnabled", enabled}, {"excludeComments", "note"}};
}

// The vector for one scheduled path, built the way the runner builds it.
Args build(const plist::Dictionary& stored, std::size_t index = 0) {
  // A key absent from the dictionary reads as none, so a case lists only the keys it is about.
  RunnerPreferences prefs([&](const std::string& key) -> std::optional<plist::Value> {
    auto it = stored.find(key);
    return it == stored.end() ? std::nullopt : std::optional(it->second);
  });
  ScanArguments arguments("/logs/korvane-scan.log", prefs.flag(RunnerPreferences::kScanEmail),
                          prefs.enabledExclusions());
  // value() throws when the entry has no path, so each case needs a ScheduledScans entry at this
  // index.
  return arguments.forPath(prefs.scheduledPath(index).value());
}

// The "other" key stands beside the path to show that unknown keys in an entry do no harm.
plist::Array schedule(std::initializer_list<const char*> paths) {
  plist::Array out;
  for (const char* path : paths) out.push_back(plist::Dictionary{{"schedulePaths", path}, {"other", 3}});
  return out;
}

TEST(ScanArguments, BuildsTheVectorOfEachPath) {
  // Also the expectation for a missing ScanEmail, which counts as off; only the first case sets
  // it.
  const Args base = {"-ri", "--log=/logs/korvane-scan.log", "--scan-mail=no"};
  const std::string home = paths::homeFolder();
  struct Case {
    const char* name;
    plist::Dictionary stored;
    Args expected;
  };
  const Case cases[] = {
      {"mail on",
       {{"ScanEmail", true}, {"ScheduledScans", schedule({"/Users"})}},
       {"-ri", "--log=/logs/korvane-scan.log", "--scan-mail=yes", "/Users"}},
      {"literal pattern escaped in both arguments",
       {{"ExcludePatterns", plist::Array{exclusion("a\\b.(c)", false, true)}}, {"ScheduledScans", schedule({"/x"})}},
       concat({base, {"--exclude=a\\\\b\\.\\(c\\)", "--exclude-dir=a\\\\b\\.\\(c\\)", "/x"}})},
      {"regular expression unchanged",
       {{"ExcludePatterns", plist::Array{exclusion("a\\b.(c)", true, true)}}, {"ScheduledScans", schedule({"/x"})}},
       concat({base, {"--exclude=a\\b.(c)", "--exclude-dir=a\\b.(c)", "/x"}})},
      {"tilde removed from a literal pattern",
       {{"ExcludePatterns", plist::Array{exclusion("~/Movies/*.avi", false, true)}},
        {"ScheduledScans", schedule({"/x"})}},
       concat({base, {"--exclude=/Movies/\\*\\.avi", "--exclude-dir=/Movies/\\*\\.avi", "/x"}})},
      {"disabled entries add nothing; enabled ones keep list order",
       {{"ExcludePatterns",
         plist::Array{exclusion("one", true, true), exclusion("off", true, false), exclusion("two", false, true)}},
        {"ScheduledScans", schedule({"/x"})}},
       concat({base, {"--exclude=one", "--exclude-dir=one", "--exclude=two", "--exclude-dir=two", "/x"}})},
      {"enabled entries that exclude nothing add nothing",
       {{"ExcludePatterns", plist::Array{exclusion("", false, true), exclusion("", true, true),
                                         exclusion("~~", false, true), exclusion("x", true, true)}},
        {"ScheduledScans", schedule({"/x"})}},
       concat({base, {"--exclude=x", "--exclude-dir=x", "/x"}})},
      {"root gets the extras between the user's exclusions and the path",
       {{"ExcludePatterns", plist::Array{exclusion("jpg$", true, true)}}, {"ScheduledScans", schedule({"/"})}},
       concat({base, {"--exclude=jpg$", "--exclude-dir=jpg$"}, kRootExtras, {"/"}})},
      {"/Users gets no extras", {{"ScheduledScans", schedule({"/Users"})}}, concat({base, {"/Users"}})},
      {"a root spelled differently is an ordinary path",
       {{"ScheduledScans", schedule({"//"})}},
       concat({base, {"//"}})},
      {"~/Documents expanded", {{"ScheduledScans", schedule({"~/Documents"})}}, concat({base, {home + "/Documents"}})},
      {"a leading '-' can never be an option", {{"ScheduledScans", schedule({"-rf"})}}, concat({base, {"./-rf"}})},
      {"spaces, quotes and line breaks pass as one argument",
       {{"ScheduledScans", schedule({"/tmp/a b/\"q'\n--x"})}},
       concat({base, {"/tmp/a b/\"q'\n--x"}})},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(build(c.stored), ElementsAreArray(c.expected)) << c.name;
  }
}

TEST(ScanArguments, EachPathGetsAFreshCopy) {
  const ScanArguments arguments("/l", false, {});
  const Args root = arguments.forPath("/");
  const Args other = arguments.forPath("/home");
  // 3 fixed options, 14 extras and the path make 18. Asking for "/" first and "/home" second on
  // the same object shows that the extras do not stay behind for the next path.
  EXPECT_EQ(root.size(), 3u + kRootExtras.size() + 1u);
  EXPECT_THAT(other, ElementsAreArray(Args{"-ri", "--log=/l", "--scan-mail=no", "/home"}));
}

}  // namespace
}  // namespace korvane::runner
