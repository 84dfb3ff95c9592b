/*
 * The tests give a KVExclusionBuilder a home folder, pass it records or quarantine choices and
 * compare the settings it builds. Exclusions come out twice: as escaped arguments for the engine
 * in exclusionStrings, and as PathFilter values in counterExcludes. Other tests cover reading
 * records and the quarantine folder from stored preferences, and recognising mail paths. The
 * builders use a made-up home path, except in the quarantine test, which needs real files because
 * existence matters there.
 */
#include "core/exclusions/KVExclusionBuilder.h"
#include "platform/base/ExclusionPattern.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using korvane::core::ExclusionRecord;
using korvane::core::KVExclusionBuilder;
using korvane::core::PathFilter;
namespace plist = korvane::plist;

namespace {
const std::string kHome = "/home/tester";

// Written out in full so that the builder's list is checked against something independent of it.
// The order counts, since the tests compare whole vectors.
std::vector<std::string> mailFolders() {
  return {kHome + "/Library/Mail",
          kHome + "/Library/Containers/it.bloop.airmail/Data/Library/Application Support/Airmail",
          kHome + "/Documents/Microsoft User Data/Office X Identities",
          kHome + "/Documents/Microsoft User Data/Office 2004 Identities",
          kHome + "/Documents/Microsoft User Data/Office 2008 Identities",
          kHome + "/Documents/Microsoft User Data/Office 2011 Identities",
          kHome + "/.thunderbird",
          kHome + "/.mozilla-thunderbird",
          kHome + "/.local/share/evolution/mail",
          kHome + "/.local/share/local-mail",
          kHome + "/.claws-mail",
          kHome + "/Mail",
          kHome + "/Maildir",
          kHome + "/.local/share/geary"};
}

// The last field says whether the pattern is a regular expression; plain() and regex() differ in
// nothing else.
ExclusionRecord plain(const char* pattern, bool enabled = true) { return {pattern, enabled, false}; }
ExclusionRecord regex(const char* pattern, bool enabled = true) { return {pattern, enabled, true}; }
}  // namespace

TEST(KVExclusionBuilder, WorkedExample) {
  KVExclusionBuilder builder(kHome);
  // With false for scanning mail, the mail folders must be excluded as well as the two records.
  builder.determineWhatToExcludeFromThisScan({plain("~/My Files (old).txt"), regex("\\.dmg$")}, false);

  // A record gives a pair of arguments, one for files and one for folders. The plain pattern loses
  // its "~" and has its parentheses and dot escaped, while the regular expression goes through
  // unchanged.
  std::vector<std::string> expected = {"--exclude=/My Files \\(old\\)\\.txt", "--exclude-dir=/My Files \\(old\\)\\.txt",
                                       "--exclude=\\.dmg$", "--exclude-dir=\\.dmg$"};
  // The filters keep the text as it was typed, with the tilde and without escapes.
  std::vector<PathFilter> filters = {PathFilter::containment("~/My Files (old).txt"), PathFilter::pattern("\\.dmg$")};
  for (const std::string& folder : mailFolders()) {
    // Mail folders follow the user's records and give a folder argument alone, so one string each
    // instead of two.
    expected.push_back("--exclude-dir=" + korvane::exclusion::pathPattern(folder));
    filters.push_back(PathFilter::containment(folder));
  }
  EXPECT_EQ(builder.settings().exclusionStrings, expected);
  EXPECT_EQ(builder.settings().counterExcludes, filters);
  EXPECT_FALSE(builder.settings().scanEmailFiles);
}

TEST(KVExclusionBuilder, RecordsThatGiveNoArguments) {
  struct Case {
    const char* what;
    std::vector<ExclusionRecord> records;
  };
  const std::vector<Case> cases = {
      {"the three disabled samples", {regex("jpg$", false), regex("^foo", false), plain("bar", false)}},
      {"an empty pattern", {plain(""), regex("")}},
      {"no pattern at all", {ExclusionRecord{std::nullopt, true, false}}},
      // The engine refuses "--exclude=" and would then scan nothing.
      {"a plain pattern of only tildes", {plain("~~~")}},
  };
  for (const Case& c : cases) {
    KVExclusionBuilder builder(kHome);
    // Scanning mail keeps the mail folders out of the lists, so anything found in them would have
    // to come from the records.
    builder.determineWhatToExcludeFromThisScan(c.records, true);
    EXPECT_TRUE(builder.settings().exclusionStrings.empty()) << c.what;
    EXPECT_TRUE(builder.settings().counterExcludes.empty()) << c.what;
    EXPECT_TRUE(builder.settings().scanEmailFiles) << c.what;
  }
}

TEST(KVExclusionBuilder, PlainPatternsAreEscapedForTheEngine) {
  struct Case {
    const char* typed;
    const char* argument;
  };
  // The backslash, the dot and the opening bracket get a backslash, but "]", "{" and "}" do not:
  // "[x]{2}" becomes "\[x]{2}".
  for (const Case& c : {Case{"a.b", "--exclude=a\\.b"}, Case{"C:\\x", "--exclude=C:\\\\x"},
                        Case{"[x]{2}", "--exclude=\\[x]{2}"}, Case{"~/a b", "--exclude=/a b"}}) {
    KVExclusionBuilder builder(kHome);
    builder.determineWhatToExcludeFromThisScan({plain(c.typed)}, true);
    // Stops the test here if the pair is incomplete, since the next lines index both elements.
    ASSERT_EQ(builder.settings().exclusionStrings.size(), 2u) << c.typed;
    EXPECT_EQ(builder.settings().exclusionStrings[0], c.argument);
    // "--exclude=" is 10 characters long, so adding 10 to the pointer leaves just the escaped
    // pattern, which must be the same in both arguments.
    EXPECT_EQ(builder.settings().exclusionStrings[1], std::string("--exclude-dir=") + (c.argument + 10));
    EXPECT_EQ(builder.settings().counterExcludes, std::vector<PathFilter>{PathFilter::containment(c.typed)});
  }
}

TEST(KVExclusionBuilder, RecordsFromThePreference) {
  // The number 1 must count as true and 0 as false. An entry that isn't a dictionary is dropped,
  // while a dictionary without a pattern still gives a record, with no pattern and the regular
  // expression flag off.
  const plist::Value stored(plist::Array{
      plist::Dictionary{{"excludePattern", "jpg$"}, {"excludeEnabled", true}, {"excludeRegEx", 1}},
      plist::Value("not a record"),
      plist::Dictionary{{"excludeEnabled", 0}},
  });
  EXPECT_EQ(korvane::core::exclusionRecordsFromPreference(&stored),
            (std::vector<ExclusionRecord>{regex("jpg$"), ExclusionRecord{std::nullopt, false, false}}));
  // A null pointer stands for a preference that isn't set and gives an empty list.
  EXPECT_TRUE(korvane::core::exclusionRecordsFromPreference(nullptr).empty());

  // The folder may be stored as text or as a dictionary with a "path"; another type, such as a
  // number, gives no folder. The tilde is not expanded at this stage.
  const plist::Value text("~/Q"), record(plist::Dictionary{{"path", "~/Q"}}), number(3);
  EXPECT_EQ(korvane::core::quarantineFolderFromPreference(&text), "~/Q");
  EXPECT_EQ(korvane::core::quarantineFolderFromPreference(&record), "~/Q");
  EXPECT_EQ(korvane::core::quarantineFolderFromPreference(&number), std::nullopt);
}

TEST(KVExclusionBuilder, QuarantineSettings) {
  // The builder gets this folder as its home, so "~/Quarantine" leads to something that exists and
  // "~/missing" does not.
  korvane::test::TempDir home;
  korvane::test::makeFolder(home / "Quarantine");
  korvane::test::writeFile(home / "a-file", "x");
  struct Case {
    bool infected;
    std::optional<std::string> folder;
    bool quarantine;
    std::optional<std::string> location;
  };
  // Quarantine is switched on if it is asked for and the folder exists, but never for "/" or an
  // empty path. The location is expanded and kept even when quarantine stays off: "~/missing"
  // still gives the full path under home.
  const std::vector<Case> cases = {
      {true, "~/Quarantine", true, home / "Quarantine"},
      {true, home / "Quarantine", true, home / "Quarantine"},
      {true, "~/a-file", true, home / "a-file"},  // existence is all that is asked
      {false, "~/Quarantine", false, home / "Quarantine"},
      {false, "~/missing", false, home / "missing"},
      {true, "/", false, "/"},
      {true, "", false, ""},
      {true, "~/missing", false, home / "missing"},
      {true, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    KVExclusionBuilder builder(home.path());
    int messages = 0;
    builder.determineQuarantineSettings(c.infected, c.folder, [&](const std::string&) { ++messages; });
    // A message is due just when quarantine was wanted and could not be given: {true, "~/missing"}
    // gives one, {false, "~/missing"} none.
    const bool problem = c.infected && !c.quarantine;
    EXPECT_EQ(builder.settings().quarantineFiles, c.quarantine) << c.folder.value_or("(none)");
    EXPECT_EQ(builder.settings().quarantineLocation, c.location) << c.folder.value_or("(none)");
    EXPECT_EQ(messages, problem ? 1 : 0) << c.folder.value_or("(none)");
  }
}

TEST(KVExclusionBuilder, MailStoresAndRootVolumeExclusions) {
  KVExclusionBuilder builder(kHome);
  EXPECT_EQ(builder.emailDirPaths(), mailFolders());
  EXPECT_EQ(builder.exclusionStringsForRootVolScan(),
            (std::vector<std::string>{"/Volumes", "/dev", "/net", "/proc", "/sys", "/run", "/media", "/mnt"}));
  EXPECT_TRUE(builder.checkIfPathLooksLikeEmail(kHome + "/Library/Mail/V2/x.emlx"));
  EXPECT_TRUE(builder.checkIfPathLooksLikeEmail(kHome + "/.thunderbird/p.default/Mail/Inbox"));
  // Case matters in the comparison, so "library/mail" is no mail folder.
  EXPECT_FALSE(builder.checkIfPathLooksLikeEmail(kHome + "/library/mail/V2/x.emlx"));
  // The mail folder must start the path; finding it further along is not enough.
  EXPECT_FALSE(builder.checkIfPathLooksLikeEmail("/other" + kHome + "/Library/Mail/x"));
}
