/*
 * Compares whole argument lists, so the order of the options counts as much as their presence.
 * Most tests fill one settings object, build the list for some paths, then change a few fields and
 * build again, so a later expectation still depends on fields set earlier. The last test feeds
 * ready-made lists to two functions, one judging whether detected files would be taken away, the
 * other dropping the options that act on them.
 */
#include "core/scan/ScanArguments.h"

#include <gtest/gtest.h>

using korvane::core::ScanArgumentSettings;
using korvane::core::scanOptionArguments;
using Args = std::vector<std::string>;

TEST(ScanArguments, ClamscanOrder) {
  ScanArgumentSettings s;
  s.exclusionStrings = {"--exclude=a\\.b", "--exclude-dir=a\\.b"};
  // Plain paths here, unlike the ready options above. Each becomes an anchored pair, so "/dev"
  // excludes /dev and what lies below it but not /device. They apply only because "/" is among the
  // scanned paths; the second call, with "/a" alone, loses them.
  s.exclusionStringsForRootVolScan = {"/Volumes", "/dev"};
  s.quarantineFiles = true;
  s.quarantineLocation = "/Users/a/Q";
  EXPECT_EQ(scanOptionArguments(s, {"/Users/a", "/"}),
            (Args{"-rv", "--exclude=a\\.b", "--exclude-dir=a\\.b", "--exclude=^/Volumes(/|$)",
                  "--exclude-dir=^/Volumes(/|$)", "--exclude=^/dev(/|$)", "--exclude-dir=^/dev(/|$)",
                  "--exclude=^/Users/a/Q(/|$)", "--exclude-dir=^/Users/a/Q(/|$)", "--scan-mail=no"}));
  s.quarantineFiles = false;
  s.scanEmailFiles = true;
  s.suppressSummary = true;
  // Two spaces in a row leave an empty argument between the options, whereas a wholly empty text
  // adds no argument.
  s.additionalCmdArgs = "--max-filesize=10M  -z";
  EXPECT_EQ(scanOptionArguments(s, {"/a"}), (Args{"-rv", "--exclude=a\\.b", "--exclude-dir=a\\.b", "--scan-mail=yes",
                                                  "--no-summary", "--max-filesize=10M", "", "-z"}));
}

TEST(ScanArguments, ClamdscanTakesNoExclusions) {
  ScanArgumentSettings s;
  s.usingClamd = true;
  s.exclusionStrings = {"--exclude=x"};
  s.exclusionStringsForRootVolScan = {"/dev"};
  s.quarantineFiles = true;
  s.quarantineLocation = "/q";
  s.additionalCmdArgs = "--fdpass";
  EXPECT_EQ(scanOptionArguments(s, {"/"}), (Args{"--no-summary", "--fdpass"}));
  s.additionalCmdArgs = "";
  EXPECT_EQ(scanOptionArguments(s, {"/"}), (Args{"--no-summary"}));
}

TEST(ScanArguments, DescriptorsArePassedToALocalDaemonOnly) {
  ScanArgumentSettings s;
  s.passFileDescriptors = true;
  s.additionalCmdArgs = "-i";
  // Without the daemon the descriptor setting adds nothing.
  EXPECT_EQ(scanOptionArguments(s, {"/a"}), (Args{"-rv", "--scan-mail=no", "-i"}));
  s.usingClamd = true;
  EXPECT_EQ(scanOptionArguments(s, {"/a"}), (Args{"--no-summary", "--fdpass", "-i"}));
}

TEST(ScanArguments, OptionsThatTakeFilesAway) {
  struct Case {
    Args arguments;
    bool removes;
    Args kept;
  };
  // "--remove=no" and "--copy" are stripped though they take nothing away, and "--moved" stays
  // because a longer name is not "--move".
  const std::vector<Case> cases = {
      {{"--move=/q", "-i"}, true, {"-i"}},
      {{"--remove"}, true, {}},
      {{"--remove=yes", "--max-filesize=1M"}, true, {"--max-filesize=1M"}},
      {{"--remove=no"}, false, {}},
      {{"--copy=/q"}, false, {}},
      {{"--moved", "-r"}, false, {"--moved", "-r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(korvane::core::engineRemovesDetections(c.arguments), c.removes) << c.arguments.front();
    EXPECT_EQ(korvane::core::withoutFileActions(c.arguments), c.kept) << c.arguments.front();
  }
}
