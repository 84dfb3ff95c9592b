/*
 * Checks that a rotation journal written as text parses back to the same values, and that parse()
 * refuses text that was cut short or altered.
 */
#include "platform/logs/RotationJournal.h"

#include <gtest/gtest.h>

using namespace korvane::logs;

namespace {

RotationJournal sample() {
  RotationJournal journal;
  journal.log = {2049, 1234567};
  journal.archivedBytes = 6 * 1024 * 1024;
  journal.archiveSuffix = "Ab3xYz9QwErt";
  journal.archive = {2049, 99};
  // One older archive is present and one absent, so both forms go through the text and back.
  journal.olderArchives = {FileIdentity{2049, 7}, std::nullopt};
  return journal;
}

}  // namespace

TEST(RotationJournal, ReadsBackWhatItWrote) {
  const auto parsed = RotationJournal::parse(sample().text());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->log, sample().log);
  EXPECT_EQ(parsed->archivedBytes, sample().archivedBytes);
  EXPECT_EQ(parsed->archiveSuffix, sample().archiveSuffix);
  EXPECT_EQ(parsed->archive, sample().archive);
  EXPECT_EQ(parsed->olderArchives, sample().olderArchives);
}

TEST(RotationJournal, RefusesACutOrForeignText) {
  const std::string whole = sample().text();
  // The last cut loses just five bytes, so even a nearly whole journal must be refused.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 5})
    EXPECT_FALSE(RotationJournal::parse(whole.substr(0, cut))) << cut;
  std::string pathInSuffix = whole;
  // The rest of the text stays valid, so the refusal has to come from the suffix.
  pathInSuffix.replace(pathInSuffix.find("Ab3xYz9QwErt"), 12, "../../etc/x");
  EXPECT_FALSE(RotationJournal::parse(pathInSuffix));
  EXPECT_FALSE(RotationJournal::parse("korvane log rotation 2\nend\n"));
}
