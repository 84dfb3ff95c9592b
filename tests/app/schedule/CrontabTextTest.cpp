// Our block in the user's crontab, the user's lines around it, and the
// filter of the legacy clean-up.
#include "app/logic/schedule/CrontabText.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace crontab = app::crontab_text;

// Each table is split, given a new block and joined again. What lies outside the markers has to
// come back unchanged, odd blanks and the empty last line included; the one thing added is a line
// feed where the last line had none.
TEST(CrontabText, TheBlockIsReplacedAndTheUsersLinesKeptByteForByte) {
  const std::string user = "# m h dom mon dow command\nMAILTO=\"me@example.org\"\n*/5 * * * * backup.sh  %  \n";
  const std::string trailing = "@reboot  run-me\n\n";
  const std::vector<std::string> block = {"30 8 * * 1 '/opt/tickrun' scan"};
  const struct {
    std::string table;
    std::string written;
  } cases[] = {
      {"", "# BEGIN korvane schedule\n30 8 * * 1 '/opt/tickrun' scan\n# END korvane schedule\n"},
      {user, user + "# BEGIN korvane schedule\n30 8 * * 1 '/opt/tickrun' scan\n# END korvane schedule\n"},
      // The block stays where it was.
      {user + "# BEGIN korvane schedule\n0 1 * * * '/old/tickrun' update\n# END korvane schedule\n" + trailing,
       user + "# BEGIN korvane schedule\n30 8 * * 1 '/opt/tickrun' scan\n# END korvane schedule\n" + trailing},
      // crontab needs a line feed after the last line.
      {"@daily no-newline",
       "@daily no-newline\n# BEGIN korvane schedule\n30 8 * * 1 '/opt/tickrun' scan\n"
       "# END korvane schedule\n"},
      // Markers someone's editor left trailing blanks on are still ours.
      {"# BEGIN korvane schedule  \n1 1 * * * '/x' scan\n# END korvane schedule\t\n" + trailing,
       "# BEGIN korvane schedule\n30 8 * * 1 '/opt/tickrun' scan\n# END korvane schedule\n" + trailing},
  };
  for (const auto& c : cases) {
    auto parts = crontab::split(c.table);
    ASSERT_TRUE(parts) << c.table;
    parts->block = block;
    EXPECT_EQ(crontab::join(*parts), c.written) << c.table;
    // An empty block takes the markers away and gives the user's table back.
    parts->block.clear();
    // Splitting the written table and emptying it must give the same text as emptying the first
    // table at once, so one round of writing and removing the block costs the user nothing.
    const auto again = crontab::split(c.written);
    ASSERT_TRUE(again);
    auto emptied = *again;
    emptied.block.clear();
    EXPECT_EQ(crontab::join(emptied), crontab::join(*parts)) << c.table;
  }
  // The loop compares two joins with each other; here the result is held against the literal text.
  // The lines before and after the block close up with no blank line or marker left between them.
  auto parts = crontab::split(user + "# BEGIN korvane schedule\n1 1 * * * '/x' scan\n# END korvane schedule\n" +
                              trailing);
  ASSERT_TRUE(parts);
  parts->block.clear();
  EXPECT_EQ(crontab::join(*parts), user + trailing);
}

TEST(CrontabText, MarkersThatDoNotPairUpAreNotGuessedAt) {
  // An open block, an end alone, a begin inside a block and two whole blocks all give no value.
  // With no parts there is nothing to join, so a line such as "1 1 * * * mine" after a lone begin
  // cannot be cut away as ours.
  for (const std::string table : {
           "# BEGIN korvane schedule\n1 1 * * * mine\n",
           "1 1 * * * mine\n# END korvane schedule\n",
           "# BEGIN korvane schedule\n# BEGIN korvane schedule\n# END korvane schedule\n",
           "# BEGIN korvane schedule\n# END korvane schedule\n# BEGIN korvane schedule\n# END korvane schedule\n",
       }) {
    EXPECT_FALSE(crontab::split(table)) << table;
  }
}

TEST(CrontabText, TheCleanUpDropsTheLegacyLinesOutsideOurBlock) {
  // The first line is what crontab -l says for a user without a table; it has no place in a table
  // and is dropped with the legacy jobs.
  const std::string table =
      "no crontab for alice\n"
      "0 2 * * * /usr/local/bin/clamscan -r ~\n"
      "0 3 * * * /Applications/Korvane.app/Contents/Resources/Tickrun scan\n"
      "0 4 * * * /Applications/Korvane.app/Contents/Resources/Tickrun update\n"
      "15 * * * * freshclam --quiet   # the user's own\n"
      "0 5 * * * tickrun scan-all-the-things\n"
      "# BEGIN korvane schedule\n"
      "0 6 * * * '/opt/clamscan-suite/tickrun' scan\n"
      "# END korvane schedule\n"
      "@hourly mail-check\n";
  // Five of the ten lines go, the user's own freshclam line among them. The line in our block has
  // clamscan in its path and still stays, because the block is exempt, and "tickrun
  // scan-all-the-things" shows that a near match is not enough.
  EXPECT_EQ(crontab::withoutLegacyLines(table),
            "0 5 * * * tickrun scan-all-the-things\n"
            "# BEGIN korvane schedule\n"
            "0 6 * * * '/opt/clamscan-suite/tickrun' scan\n"
            "# END korvane schedule\n"
            "@hourly mail-check\n");
  EXPECT_EQ(crontab::withoutLegacyLines("@hourly mail-check\n"), "@hourly mail-check\n");
}

TEST(CrontabText, TheRunnerIsQuotedForTheShellAndCron) {
  // Hour, minute, weekday: cron wants the minute first, so 8, 30, 1 becomes "30 8 * * 1".
  const app::CalendarEntry monday{8, 30, 1};
  const struct {
    std::string runner;
    std::optional<std::string> line;
  } cases[] = {
      {"/usr/libexec/korvane/tickrun", "30 8 * * 1 '/usr/libexec/korvane/tickrun' scan"},
      {"/opt/Korvane 2/tickrun", "30 8 * * 1 '/opt/Korvane 2/tickrun' scan"},
      {"/opt/100%/tickrun", "30 8 * * 1 '/opt/100\\%/tickrun' scan"},
      {"/opt/it's $(x) `y`/tickrun", "30 8 * * 1 '/opt/it'\\''s $(x) `y`/tickrun' scan"},
      {"/opt/line\nbreak/tickrun", std::nullopt},
      {"/opt/back\\slash/tickrun", std::nullopt},
      {"relative/tickrun", std::nullopt},
  };
  // Single quotes keep $(x) and backticks from the shell, and a quote in the path is closed,
  // escaped and reopened as '\''. Cron turns a bare percent sign into a line break even inside
  // quotes, hence the backslash before it. A path with a line feed or a backslash, or one that is
  // not absolute, gives no line at all.
  for (const auto& c : cases) EXPECT_EQ(crontab::lineFor(monday, c.runner, "scan"), c.line) << c.runner;
  // The same line has to count as the scan's and not as the update's: the job word decides, not
  // the runner.
  EXPECT_TRUE(crontab::runs("30 8 * * 1 '/opt/tickrun' scan", "scan"));
  EXPECT_FALSE(crontab::runs("30 8 * * 1 '/opt/tickrun' scan", "update"));
}
