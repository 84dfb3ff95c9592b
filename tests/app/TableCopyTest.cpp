// What Copy puts on the clipboard for each kind of list.
#include "app/logic/tables/TableCopy.h"

#include "platform/base/StringTable.h"

#include <gtest/gtest.h>

using namespace korvane;
using app::TableCopy;

namespace {

// One row of the exclusions list under its stored keys. The two flags are real booleans, so the
// tests can see how they are written out.
plist::Dictionary exclusion(const char* pattern, bool enabled, bool regex, const char* note) {
  return {{"excludePattern", plist::Value(pattern)},
          {"excludeEnabled", plist::Value(enabled)},
          {"excludeRegEx", plist::Value(regex)},
          {"excludeComments", plist::Value(note)}};
}

}  // namespace

TEST(TableCopy, TheInfectedListCopiesPathNameAndStatusUnderItsHeader) {
  strings::setProgramTable("korvane");
  // The keys are not in column order and fileName is not copied: the columns come from the list's
  // kind, not from the record. The empty status still leaves its tab.
  const plist::Dictionary record{{"filePath", plist::Value("/home/u/x.exe")},
                                 {"infectionName", plist::Value("Eicar-Test")},
                                 {"status", plist::Value("")},
                                 {"fileName", plist::Value("x.exe")}};
  const std::string header = strings::text("FILE") + "\t" + strings::text("INFECTION_NAME") + "\t" +
                             strings::text("STATUS") + "\n";
  // Kind 0 builds its header from the string table, so no column titles are passed.
  EXPECT_EQ(TableCopy::text(0, {record}, {}), header + "/home/u/x.exe\tEicar-Test\t\n");
  // If the strings were missing, the header could be blank on both sides and the comparison above
  // would still hold.
  EXPECT_FALSE(strings::text("FILE").empty());
}

TEST(TableCopy, ExclusionsAndWatchedFoldersUseTheColumnTitlesAndWriteBooleansAsDigits) {
  EXPECT_EQ(TableCopy::text(1, {exclusion("*.jpg", true, false, "pictures"), exclusion("^/tmp", false, true, "")},
                            {"Pattern", "On", "Regex", "Note"}),
            "Pattern\tOn\tRegex\tNote\n*.jpg\t1\t0\tpictures\n^/tmp\t0\t1\t\n");
  const plist::Dictionary folder{{"pathName", plist::Value("~/Downloads")}, {"WatchSubdirs", plist::Value(true)}};
  // Kind 2 has two columns, the path and the subfolder flag, and true becomes 1.
  EXPECT_EQ(TableCopy::text(2, {folder}, {"Folder", "Subfolders"}), "Folder\tSubfolders\n~/Downloads\t1\n");
}

TEST(TableCopy, NothingSelectedGivesNothingAndAnUnknownTagTheEmptyText) {
  // No rows give no value at all, not even a header, which callers can tell apart from the empty
  // text below.
  EXPECT_FALSE(TableCopy::text(0, {}, {}).has_value());
  EXPECT_EQ(TableCopy::text(7, {{{"filePath", plist::Value("/x")}}}, {"A"}), std::string());
  // Missing fields and fields of other types are written as best they can be, never skipped.
  EXPECT_EQ(TableCopy::text(2, {{{"WatchSubdirs", plist::Value(3)}}}, {"F", "S"}), "F\tS\n\t3\n");
}
