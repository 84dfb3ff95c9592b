/*
 * Feeds hand-built preference lists to WatchSet::fromPreference, together with a home folder and a
 * user name, and checks the titles, roots, flat folders and problems that come back. The entries
 * come from one helper, so a test can give a path name of the wrong kind or leave the subfolder
 * flag out. An entry that cannot be used must add a problem without costing the usable ones their
 * place.
 */
#include "monitor/logic/watch/WatchSet.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

// The path name is a Value so that a test can pass a number. A nullopt flag leaves "WatchSubdirs"
// out of the record, a different input from false.
Value entry(Value pathName, std::optional<bool> subdirs) {
  Dictionary record{{"pathName", std::move(pathName)}};
  if (subdirs) record["WatchSubdirs"] = *subdirs;
  return record;
}

}  // namespace

TEST(WatchSet, EntriesBecomeRootsInListOrder) {
  const auto set = WatchSet::fromPreference(
      Value(Array{entry("~/Downloads/", true), entry("/srv/share", false), entry("~", true)}), "/home/u", "u");
  EXPECT_EQ(set.titles, (std::vector<std::string>{"/home/u/Downloads", "/srv/share", "/home/u"}));
  ASSERT_EQ(set.roots.size(), 3u);
  EXPECT_EQ(set.roots[0].path, "/home/u/Downloads");
  EXPECT_TRUE(set.roots[0].recursive);
  EXPECT_FALSE(set.roots[1].recursive);
  EXPECT_EQ(set.flatFolders, (std::vector<std::string>{"/srv/share"}));
  EXPECT_TRUE(set.problems.empty());
}

TEST(WatchSet, WrongKindsArePassedOverAndSaid) {
  EXPECT_EQ(WatchSet::fromPreference(Value("not a list"), "/home/u", "u").problems.size(), 1u);
  EXPECT_TRUE(WatchSet::fromPreference(std::nullopt, "/home/u", "u").titles.empty());

  const auto set = WatchSet::fromPreference(
      Value(Array{Value(7), entry(Value(3), true), entry("", true), entry("relative/folder", true), Value(Dictionary{}),
                  entry("/ok", std::nullopt)}),
      "/home/u", "u");
  EXPECT_EQ(set.titles, (std::vector<std::string>{"/ok"}));
  // One problem each for the bare 7, the numeric name, the empty name, the relative path and the
  // empty dictionary.
  EXPECT_EQ(set.problems.size(), 5u);
  EXPECT_EQ(set.flatFolders, (std::vector<std::string>{"/ok"}));  // no "WatchSubdirs": its folder alone
}

TEST(WatchSet, NamesThatAreNotTextStayBytes) {
  // The bytes 0xff and 0xfe do not occur in UTF-8, so decoding the path to text and back would
  // change it.
  const std::string odd = "/home/u/new\nline \xff\xfe";
  const auto set = WatchSet::fromPreference(Value(Array{entry(odd, true)}), "/home/u", "u");
  ASSERT_EQ(set.roots.size(), 1u);
  EXPECT_EQ(set.roots[0].path, odd);
}

TEST(WatchSet, WholeSystemStandsForThePlacesTheUsersFilesLive) {
  test::TempDir home;
  const auto set = WatchSet::fromPreference(Value(Array{entry("/", true)}), home.path(), "nobody-here");
  EXPECT_EQ(set.titles, (std::vector<std::string>{"/"}));
  ASSERT_FALSE(set.roots.empty());
  EXPECT_EQ(set.roots[0].path, home.path());
  // The title keeps the "/" that was chosen, while the roots must be places below it, the home
  // folder first.
  for (const auto& root : set.roots) {
    EXPECT_TRUE(root.recursive);
    EXPECT_NE(root.path, "/");
  }
  // Without subfolders, "/" is just the one folder.
  const auto flat = WatchSet::fromPreference(Value(Array{entry("/", false)}), home.path(), "u");
  ASSERT_EQ(flat.roots.size(), 1u);
  EXPECT_EQ(flat.roots[0].path, "/");
}
